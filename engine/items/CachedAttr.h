// CachedAttr: the content of a file held in memory (padding files, Video CD
// control files). The burn item of a file node that carries one reads from
// it instead of from a source file. The attribute owns its bytes; a clone
// carries its own copy.
#pragma once

#include <cstdint>
#include <vector>

#include "filesystems/tree/IAttribute.h"

namespace FileSys {

class CachedAttr : public IAttribute {
public:
    // The key of the attribute in a node's map ("CachedAttr").
    static const AttributeKey& Key();

    CachedAttr() = default;
    explicit CachedAttr(std::vector<std::uint8_t> data) : data_(std::move(data)) {}
    CachedAttr* Clone() const override { return new CachedAttr(data_); }

    const std::uint8_t* GetData() const { return data_.data(); }
    std::uint64_t GetSize() const { return data_.size(); }
    // Replaces the content.
    void SetData(std::vector<std::uint8_t> data) { data_ = std::move(data); }

private:
    std::vector<std::uint8_t> data_;
};

}  // namespace FileSys
