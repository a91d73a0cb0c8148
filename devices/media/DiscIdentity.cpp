/*
 * Takes a snapshot of the medium in a recorder and compares two such snapshots. CreateDiscID fills
 * the blocks of a new SingleDiscID through Block; Compare works on two filled objects without
 * sending a command.
 */
#include "devices/media/DiscIdentity.h"

#include "devices/media/MediaInfo.h"

#include <cstring>

namespace DrvLib {

SingleDiscID::SingleDiscID(uint8_t mediumType, int32_t firstSession)
    : mediumType_(mediumType), firstSession_(firstSession)
{
}

bool SingleDiscID::Compare(const IDiscID* other) const
{
    const auto* same = dynamic_cast<const SingleDiscID*>(other);
    // A null pointer fails the cast as well and so counts as a different disc.
    if (same == nullptr)
        return false;
    return same->firstSession_ == firstSession_ && std::memcmp(same->blocks_, blocks_, sizeof(blocks_)) == 0;
}

IDiscID* CreateDiscID(MMDevice& device)
{
    if (!device.TestUnitReady(5000))
        return nullptr;
    MediaInfo media;
    if (GetMediaInfo(device, &media) != 0)
        return nullptr;
    auto* id = new SingleDiscID(media.mediumType, media.firstSession);
    if (media.lastSession != 0) {
        const uint32_t sectors[3] = {16, 32, 128};
        for (int i = 0; i < 3; ++i) {
            CommandBuffer buffer(id->Block(i), SingleDiscID::kBlockSize);
            // Clearing after a failed read drops any partly written data, so the same unreadable
            // sector compares equal next time.
            if (!device.Read10(sectors[i], 1, &buffer))
                std::memset(id->Block(i), 0, SingleDiscID::kBlockSize);
        }
    }
    return id;
}

}  // namespace DrvLib
