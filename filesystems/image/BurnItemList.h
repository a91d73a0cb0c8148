// BurnItemList: an owning list of burn items in disc order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "filesystems/image/IBurnItem.h"

class BurnItemList {
public:
    using const_iterator = std::vector<std::unique_ptr<IBurnItem>>::const_iterator;

    // Appends item and takes it over; null is ignored.
    void Append(IBurnItem* item);
    // Deletes every item.
    void Clear() { items_.clear(); }
    // Sum of the items' sector counts; items that cannot tell count 0.
    std::uint64_t TotalSectors() const;

    std::size_t GetCount() const { return items_.size(); }
    IBurnItem* GetItem(std::size_t index) const { return index < items_.size() ? items_[index].get() : nullptr; }
    const_iterator begin() const { return items_.begin(); }
    const_iterator end() const { return items_.end(); }

private:
    std::vector<std::unique_ptr<IBurnItem>> items_;
};
