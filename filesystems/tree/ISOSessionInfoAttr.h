// ISOSessionInfoAttr: on the root of a tree read from an ISO 9660 or Joliet
// session: where its descriptor and tables lie and the volume settings read.
#pragma once

#include <cstdint>

#include "filesystems/tree/IAttribute.h"
#include "filesystems/tree/ISOSessionInfo.h"

namespace FileSys::ISOLib {

class ISOSessionInfoAttr : public IAttribute {
public:
    ISOSessionInfoAttr* Clone() const override { return new ISOSessionInfoAttr(*this); }

    KString volumeId;
    std::uint32_t descriptorAddress = 0;  // sector of the volume descriptor read
    std::uint32_t volumeSpaceSize = 0;    // sectors
    std::uint32_t rootExtent = 0;         // first sector of the root directory
    std::uint32_t pathTableLocation = 0;  // sector of the type-L path table
    std::uint32_t pathTableSize = 0;      // bytes
    ISOSessionInfo settings;
};

}  // namespace FileSys::ISOLib
