// The burn item over a range of an image's sectors ("file system"): the burn
// engine reads the file-system sectors of a data session through it. A
// sector the image does not hold reads as 2048 zero bytes.
#pragma once

#include <cstdint>

#include "filesystems/image/IBurnItem.h"
#include "filesystems/image/IImage.h"

// A new item (owned by the caller) over the sectors [start, start + count) of
// image, addressed as the image's ReadSector addresses them. The item does not
// own the image.
IBurnItem* CreateFileSysItem2(IImage* image, std::int32_t start, std::uint32_t count);

namespace Projects {

class FileSysItem2 : public IBurnItem {
public:
    FileSysItem2(IImage* image, std::int32_t start, std::uint32_t count) : image_(image), start_(start), count_(count)
    {
    }

    IReader* CreateReader(std::int32_t startAddress) override;
    std::uint32_t GetSectorCount() override { return count_; }
    KString GetName() override { return KString(u"file system"); }

private:
    IImage* image_;
    std::int32_t start_;
    std::uint32_t count_;
};

class KFileSysReader : public IReader {
public:
    KFileSysReader(IImage* image, std::int32_t start, std::uint32_t count) : image_(image), next_(start), left_(count)
    {
    }

    // Copies whole sectors (a last partial one cut to the count asked);
    // negative when the image refuses an address.
    std::int32_t Read(void* buffer, std::uint32_t byteCount) override;
    std::uint32_t GetSectorSize() override { return kImageSectorSize; }

private:
    IImage* image_;
    std::int32_t next_;
    std::uint32_t left_;
};

}  // namespace Projects
