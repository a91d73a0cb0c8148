/*
 * Takes ownership of burn items in the order they are appended, and sums their sizes in 64 bits,
 * leaving out the unknown counts.
 */
#include "filesystems/image/BurnItemList.h"

void BurnItemList::Append(IBurnItem* item)
{
    if (item == nullptr)
        return;
    std::unique_ptr<IBurnItem> owned(item);
    items_.push_back(std::move(owned));
}

std::uint64_t BurnItemList::TotalSectors() const
{
    std::uint64_t total = 0;
    for (const auto& item : items_) {
        std::uint32_t count = item->GetSectorCount();
        if (count != IBurnItem::kUnknownSectorCount)
            total += count;
    }
    return total;
}
