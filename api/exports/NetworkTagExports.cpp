// Exported functions: the network tags, CD database entries that the host
// reads by handle.
#include "api/exports/ExportSupport.h"

using namespace NewSDK;
using namespace NewSDK::Exports;

int GetNetworkDiskTagString(int handle, int type, char* buffer, int* length)
{
    return WithSession([&](Quillon& session) -> int {
        // Checked before the lookup because CopyTagString dereferences length without asking; a
        // null buffer is allowed and queries the size.
        if (length == nullptr)
            return Result::BadParameter;
        KString text;
        const int result = session.GetNetworkDiskTagString(handle, type, &text);
        // The operation's result goes through CopyTagString, so after a failed lookup the host
        // still sees that code unless its buffer is too small.
        return CopyTagString(text, result, buffer, length);
    });
}

int GetNetworkTrackTagString(int handle, int track, int type, char* buffer, int* length)
{
    return WithSession([&](Quillon& session) -> int {
        if (length == nullptr)
            return Result::BadParameter;
        KString text;
        const int result = session.GetNetworkTrackTagString(handle, track, type, &text);
        // Same buffer rule as for the disc: 10 bytes need *length 11, and 10 gives NotAllowed.
        return CopyTagString(text, result, buffer, length);
    });
}

int GetNetworkDiskTagInt(int handle, int type, int* value)
{
    return WithSession([&](Quillon& session) -> int {
        // A number needs no size query, so the host's pointer goes straight to the operation.
        return value == nullptr ? Result::BadParameter : session.GetNetworkDiskTagInt(handle, type, value);
    });
}

int GetNetworkTrackTagInt(int handle, int track, int type, int* value)
{
    return WithSession([&](Quillon& session) -> int {
        return value == nullptr ? Result::BadParameter : session.GetNetworkTrackTagInt(handle, track, type, value);
    });
}

int CloseNetworkTagsHandle(int handle)
{
    return WithSession([&](Quillon& session) -> int { return session.CloseNetworkTagsHandle(handle); });
}
