/*
 * Serves a range of image sectors as a byte stream for the burn. The item holds just the image
 * pointer and the range, and each reader made from it walks that range once with its own position.
 * The image must therefore outlive the item and its readers.
 */
#include "filesystems/image/FileSysItem2.h"

#include <algorithm>
#include <cstring>

#include "foundation/KLogger.h"

IBurnItem* CreateFileSysItem2(IImage* image, std::int32_t start, std::uint32_t count)
{
    return new Projects::FileSysItem2(image, start, count);
}

namespace Projects {

// The disc address is not needed, because the range is addressed within the image.
IReader* FileSysItem2::CreateReader(std::int32_t) { return new KFileSysReader(image_, start_, count_); }

std::int32_t KFileSysReader::Read(void* buffer, std::uint32_t byteCount)
{
    if (left_ == 0)
        return 0;
    // At most the sectors left, and never more than a signed answer can tell.
    std::uint64_t n = std::min<std::uint64_t>({byteCount, std::uint64_t(left_) * kImageSectorSize, 0x7FFFF800u});
    auto* out = static_cast<std::uint8_t*>(buffer);
    std::uint64_t done = 0;
    while (done < n) {
        std::uint32_t piece = static_cast<std::uint32_t>(std::min<std::uint64_t>(kImageSectorSize, n - done));
        try {
            if (piece == kImageSectorSize) {
                image_->ReadSector(static_cast<std::uint32_t>(next_), out + done);
            } else {
                // ReadSector fills 2048 bytes, which could overrun the caller's buffer on a
                // partial piece. A request for 5000 bytes copies 2048, 2048 and 904, and the next
                // Read starts at the fourth sector.
                SectorData sector;
                image_->ReadSector(static_cast<std::uint32_t>(next_), sector.data());
                std::memcpy(out + done, sector.data(), piece);
            }
        } catch (const KException& e) {
            KLogger::Instance()->LogFormat(LogLevel::Normal, "File system sector %d cannot be read: %s", next_,
                                           e.GetMessage().GetAnsi());
            return -1;
        }
        done += piece;
        ++next_;
        --left_;
    }
    return static_cast<std::int32_t>(n);
}

}  // namespace Projects
