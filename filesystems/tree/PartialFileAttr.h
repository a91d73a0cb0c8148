// PartialFileAttr: marks a file node that stands for a byte range of its
// source file. It holds the range's first byte; the node's size is the
// range's length. Kept under the key "PartialFileAttr".
#pragma once

#include <cstdint>

#include "filesystems/tree/IAttribute.h"

namespace FileSys {

class PartialFileAttr : public IAttribute {
public:
    explicit PartialFileAttr(std::uint64_t offset) : offset_(offset) {}
    PartialFileAttr* Clone() const override { return new PartialFileAttr(offset_); }

    std::uint64_t GetOffset() const { return offset_; }

private:
    std::uint64_t offset_;
};

}  // namespace FileSys
