// DirectoryAllocAttr: where a directory's records lie on a disc that was read
// back (both 0 when the importer had no extent for the directory).
#pragma once

#include <cstdint>

#include "filesystems/tree/IAttribute.h"

namespace FileSys {

class DirectoryAllocAttr : public IAttribute {
public:
    DirectoryAllocAttr() = default;
    DirectoryAllocAttr(std::uint32_t extentLocation, std::uint32_t extentLength)
        : location(extentLocation), length(extentLength)
    {
    }

    DirectoryAllocAttr* Clone() const override { return new DirectoryAllocAttr(*this); }

    std::uint32_t location = 0;  // first sector of the extent
    std::uint32_t length = 0;    // extent length in bytes
};

}  // namespace FileSys
