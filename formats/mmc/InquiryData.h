// The identification fields of the standard INQUIRY data (SPC-4 6.6.2): ASCII
// text padded with blanks.
#pragma once

#include <cstddef>

namespace DrvLib {

struct InquiryData {
    static constexpr size_t kVendor = 8;  // 8-15: T10 vendor identification
    static constexpr size_t kVendorSize = 8;
    static constexpr size_t kProduct = 16;  // 16-31
    static constexpr size_t kProductSize = 16;
    static constexpr size_t kRevision = 32;  // 32-35
    static constexpr size_t kRevisionSize = 4;
};

}  // namespace DrvLib
