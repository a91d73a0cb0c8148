// SizeOnDiscAttr: the size on disc of a file whose data is written through
// the compress or encrypt readers; those readers store the bytes they
// delivered in it when they end. Kept in the node's attribute map under the
// key "SizeOnDiscAttr".
#pragma once

#include <cstdint>

#include "filesystems/tree/FSObject.h"
#include "filesystems/tree/IAttribute.h"

namespace Projects {

class SizeOnDiscAttr : public FileSys::IAttribute {
public:
    explicit SizeOnDiscAttr(std::uint64_t size = 0) : size_(size) {}
    SizeOnDiscAttr* Clone() const override { return new SizeOnDiscAttr(size_); }

    std::uint64_t GetSize() const { return size_; }
    void SetSize(std::uint64_t size) { size_ = size; }

private:
    std::uint64_t size_;
};

}  // namespace Projects

// The node's attribute, attached holding 0 when it has none.
Projects::SizeOnDiscAttr* GetOrCreateSizeOnDiscAttr(FileSys::File* file);
