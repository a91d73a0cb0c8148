// BorrowedItem: stands in an item list for an item that another list owns
// (a project's image items in the item list of a disc-at-once write), so the
// same content can be read in another order without being copied. The owner
// must outlive the borrowing list.
#pragma once

#include "filesystems/image/IBurnItem.h"

namespace Projects {

class BorrowedItem : public IBurnItem {
public:
    explicit BorrowedItem(IBurnItem* item) : item_(item) {}
    IReader* CreateReader(std::int32_t startAddress) override { return item_->CreateReader(startAddress); }
    std::uint32_t GetSectorCount() override { return item_->GetSectorCount(); }
    IBurnItem* Clone() override { return new BorrowedItem(item_); }
    KString GetName() override { return item_->GetName(); }

private:
    IBurnItem* item_;
};

}  // namespace Projects
