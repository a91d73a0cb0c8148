// ISOSystemUseAttrib: system-use bytes that the ISO 9660 directory writer
// copies into a node's directory records (the Video CD builders keep a 14-byte
// CD-XA record here).
#pragma once

#include <cstdint>
#include <vector>

#include "filesystems/tree/IAttribute.h"

namespace FileSys::ISOLib {

class ISOSystemUseAttrib : public IAttribute {
public:
    ISOSystemUseAttrib() = default;
    ISOSystemUseAttrib(const std::uint8_t* data, std::uint32_t length) : bytes(data, data + length) {}

    ISOSystemUseAttrib* Clone() const override { return new ISOSystemUseAttrib(*this); }

    std::vector<std::uint8_t> bytes;
};

}  // namespace FileSys::ISOLib
