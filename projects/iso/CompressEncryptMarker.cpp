/*
 * Fills one sector with the tag and places it at the image's begin address, setting each flag byte
 * independently of the other.
 */
#include "projects/iso/CompressEncryptMarker.h"

#include <cstring>

#include "filesystems/image/FileSysImage.h"

namespace Projects {

void WriteCompressEncryptMarker(FileSysImage& image, bool encrypted, bool compressed)
{
    SectorPtr sector = MakeSector();
    std::memcpy(sector->data(), "QLNSDK", 6);
    (*sector)[6] = encrypted ? 0x65 : 0;
    (*sector)[7] = compressed ? 0x63 : 0;
    image.Write(image.GetBegin(), std::move(sector), false);
}

}  // namespace Projects
