#include "api/exports/ExportSupport.h"
#include "foundation/ResultCode.h"

#include <cstring>
#include <string>

namespace NewSDK::Exports {

int CopyToHostBuffer(const KString& text, char* buffer, int* length)
{
    const std::string bytes = text.ToAnsi();
    const int n = static_cast<int>(bytes.size());
    if (n >= *length) {
        *length = n + 1;
        return Result::BufferTooSmall;
    }
    if (buffer == nullptr)
        return Result::BadParameter;
    std::memcpy(buffer, bytes.c_str(), bytes.size() + 1);
    *length = n;
    return 0;
}

}  // namespace NewSDK::Exports
