/*
 * Copies texts into buffers the host owns, with two different rules for size queries and short
 * buffers. Both convert to ANSI first, so sizes count bytes, not characters.
 */
#include "api/exports/ExportSupport.h"
#include "foundation/ResultCode.h"

#include <cstring>
#include <string>

#include "foundation/ResultCode.h"

namespace NewSDK::Exports {

int CopyToHostBuffer(const KString& text, char* buffer, int* length)
{
    const std::string bytes = text.ToAnsi();
    const int n = static_cast<int>(bytes.size());
    // Equality is too small as well, because of the terminator: 5 bytes with *length 5 ask for 6.
    if (n >= *length) {
        *length = n + 1;
        return Result::BufferTooSmall;
    }
    // Reached only when the stated size suffices, so a null buffer with *length 0 still gets the
    // size needed.
    if (buffer == nullptr)
        return Result::BadParameter;
    std::memcpy(buffer, bytes.c_str(), bytes.size() + 1);
    *length = n;
    return 0;
}

int CopyTagString(const KString& text, int result, char* buffer, int* length)
{
    const std::string bytes = text.ToAnsi();
    const int needed = static_cast<int>(bytes.size()) + 1;
    if (buffer == nullptr) {
        *length = needed;
        return result;
    }
    if (*length < needed)
        return Result::NotAllowed;
    std::memcpy(buffer, bytes.c_str(), bytes.size() + 1);
    return result;
}

}  // namespace NewSDK::Exports
