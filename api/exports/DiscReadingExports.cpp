// Exported functions: browsing the file systems of a disc's sessions (and of
// the current project), the medium, session and track records, a track's
// indexes and ISRC, the CD database identifier and the disc's CD-Text.
#include <cstdint>

#include "api/exports/ExportSupport.h"
#include "foundation/ResultCode.h"

using namespace NewSDK;
using namespace NewSDK::Exports;

int OpenDiskSession(int device, int session, int* handle, int fileSystems)
{
    return WithSession([&](Quillon& s) {
        // A null handle ends the call here, before a session is opened whose handle the host could
        // not receive.
        return handle == nullptr ? Result::BadParameter : s.OpenDiskSession(device, session, handle, fileSystems);
    });
}

int CloseDiskSession(int handle)
{
    // Zero is refused here as no handle; any other value goes to the session operation.
    return WithSession([&](Quillon& s) { return handle == 0 ? Result::BadParameter : s.CloseDiskSession(handle); });
}

int OpenDirectory(int sessionHandle, const char* path, int* directoryHandle)
{
    return WithSession([&](Quillon& s) {
        // A null path is allowed and becomes the empty text; only the place for the new handle is
        // required.
        return directoryHandle == nullptr ? Result::BadParameter
                                          : s.OpenDirectory(sessionHandle, TextArgument(path), directoryHandle);
    });
}

int CloseDirectory(int directoryHandle)
{
    return WithSession([&](Quillon& s) {
        return directoryHandle == 0 ? Result::BadParameter : s.CloseDirectory(directoryHandle);
    });
}

int GetNumberOfFiles(int directoryHandle, int* count)
{
    return WithSession([&](Quillon& s) {
        return directoryHandle == 0 || count == nullptr ? Result::BadParameter
                                                        : s.GetNumberOfFiles(directoryHandle, count);
    });
}

int ReadDirectory(int directoryHandle, int index, FileInfo* entry)
{
    return WithSession([&](Quillon& s) {
        return directoryHandle == 0 || entry == nullptr ? Result::BadParameter
                                                        : s.ReadDirectory(directoryHandle, index, entry);
    });
}

int GetFileAllocationTable(int sessionHandle, const char* path, FileAllocationHeader* record, int* length)
{
    return WithSession([&](Quillon& s) -> int {
        // The record itself may be null and is passed on like that, while length is required.
        if (sessionHandle == 0 || path == nullptr || length == nullptr)
            return Result::BadParameter;
        // The operation takes plain bytes, so the cast drops the record's type; length is the only
        // size that goes with it.
        return s.GetFileAllocationTable(sessionHandle, KString(path), reinterpret_cast<std::uint8_t*>(record), length);
    });
}

int GetISOVolumeInformation(int sessionHandle, ISOVolumeInformation* record)
{
    return WithSession([&](Quillon& s) {
        return sessionHandle == 0 || record == nullptr ? Result::BadParameter
                                                       : s.GetISOVolumeInformation(sessionHandle, record);
    });
}

int GetUDFVolumeInformation(int sessionHandle, UDFVolumeInformation* record)
{
    return WithSession([&](Quillon& s) {
        return sessionHandle == 0 || record == nullptr ? Result::BadParameter
                                                       : s.GetUDFVolumeInformation(sessionHandle, record);
    });
}

int GetBootVolumeInformation(int sessionHandle, BootVolumeInformation* record)
{
    return WithSession([&](Quillon& s) {
        return sessionHandle == 0 || record == nullptr ? Result::BadParameter
                                                       : s.GetBootVolumeInformation(sessionHandle, record);
    });
}

int GetMediumInformation(int device, MediumInformation* record)
{
    return WithSession([&](Quillon& s) {
        return record == nullptr ? Result::BadParameter : s.GetMediumInformation(device, record);
    });
}

int GetSessionInformation(int device, int session, SessionInformation* record)
{
    return WithSession([&](Quillon& s) {
        return record == nullptr ? Result::BadParameter : s.GetSessionInformation(device, session, record);
    });
}

int GetTrackInformation(int device, int track, TrackInformation* record)
{
    return WithSession([&](Quillon& s) {
        return record == nullptr ? Result::BadParameter : s.GetTrackInformation(device, track, record);
    });
}

int GetTrackFormatEx(int device, int track, int* format)
{
    return WithSession([&](Quillon& s) {
        return format == nullptr ? Result::BadParameter : s.GetTrackFormatEx(device, track, format);
    });
}

int GetTrackIndexes(int device, int track, int* positions, int* count)
{
    return WithSession([&](Quillon& s) {
        // Only count is required; positions may be null and reaches the operation unchanged.
        return count == nullptr ? Result::BadParameter : s.GetTrackIndexes(device, track, positions, count);
    });
}

int GetTrackISRC(int device, int track, char* isrc)
{
    // No size goes with the buffer, so the host must provide enough room for the whole code before
    // calling.
    return WithSession(
            [&](Quillon& s) { return isrc == nullptr ? Result::BadParameter : s.GetTrackISRC(device, track, isrc); });
}

int GetMediumFreedbId(int device, char* id)
{
    // As with the ISRC, the buffer comes without a size and must be large enough beforehand.
    return WithSession(
            [&](Quillon& s) { return id == nullptr ? Result::BadParameter : s.GetMediumFreedbId(device, id); });
}

int ReadCDText(int device, int* handle)
{
    return WithSession([&](Quillon& s) -> int {
        if (handle == nullptr)
            return Result::BadParameter;
        *handle = -1;
        // The handle is already -1 at this point, so a read that fails without setting it leaves
        // -1 and no older handle in the host's variable. Without a session the variable is not
        // touched.
        return s.ReadCDText(device, handle);
    });
}

int CloseCDTextHandle(int handle)
{
    // Unlike the directory and session handles, 0 is not refused here.
    return WithSession([&](Quillon& s) { return s.CloseCDTextHandle(handle); });
}

int GetCDTextTrackTagString(int handle, int track, int type, char* buffer, int* length)
{
    return WithSession([&](Quillon& s) -> int {
        // The length is needed on each path, since CopyTagString reads or writes it; a null buffer
        // is fine and asks for the size.
        if (length == nullptr)
            return Result::BadParameter;
        KString text;
        const int result = s.GetCDTextTrackTagString(handle, track, type, &text);
        // For a 4-byte text, a null buffer sets *length to 5, a buffer of 4 gives NotAllowed, and
        // one of 5 gets the text and its terminator while *length stays 5.
        return CopyTagString(text, result, buffer, length);
    });
}

int GetCDTextDiskTagString(int handle, int type, char* buffer, int* length)
{
    // Track 0 selects the texts of the whole disc, so both getters share one path and one buffer
    // rule.
    return GetCDTextTrackTagString(handle, 0, type, buffer, length);
}
