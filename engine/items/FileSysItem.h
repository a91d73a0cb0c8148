// FileSysItem: the burn item of the head range (the file-system structures
// in front of the file data) or the tail range (behind it) of a data
// session's sector image. An empty tail has nothing to deliver.
#pragma once

#include <cstdint>

#include "filesystems/image/IBurnItem.h"

class FileSysImage;

namespace Projects {

class FileSysItem : public IBurnItem {
public:
    enum Range : int { kHead = 0, kTail = 1 };

    FileSysItem(FileSysImage* image, int range) : image_(image), range_(range) {}

    IReader* CreateReader(std::int32_t startAddress) override;
    std::uint32_t GetSectorCount() override;
    KString GetName() override { return KString(u"file system"); }

private:
    FileSysImage* image_;  // not owned
    int range_;
};

}  // namespace Projects

// range 0 the head, 1 the tail of image.
IBurnItem* CreateFileSysItem(FileSysImage* image, int range);
