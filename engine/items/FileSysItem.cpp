/*
 * Exposes the sectors before or after the file data of an image as a burn item. The range picks
 * both the sector count and the start address, and the image itself is read through a
 * KFileSysReader.
 */
#include "engine/items/FileSysItem.h"

#include "filesystems/image/FileSysImage.h"
#include "filesystems/image/FileSysItem2.h"

namespace Projects {

IReader* FileSysItem::CreateReader(std::int32_t)
{
    const std::uint32_t count = GetSectorCount();
    if (range_ == kHead)
        return new KFileSysReader(image_, static_cast<std::int32_t>(image_->GetBegin()), count);
    // Only the tail gives null when empty; callers must expect that.
    if (count == 0)
        return nullptr;
    return new KFileSysReader(image_, static_cast<std::int32_t>(image_->GetEnd()), count);
}

std::uint32_t FileSysItem::GetSectorCount()
{
    return range_ == kHead ? image_->HeadSectorCount() : image_->TailSectorCount();
}

}  // namespace Projects

IBurnItem* CreateFileSysItem(FileSysImage* image, int range) { return new Projects::FileSysItem(image, range); }
