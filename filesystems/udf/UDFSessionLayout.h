// The layouts of a data session with UDF, as the data projects lay them out:
// UDF alone (the UDF, DVD-Video and Blu-ray projects) and the bridge disc
// (ISO 9660 beside UDF, both naming one copy of every file's data).
#pragma once

#include <cstdint>
#include <vector>

#include "filesystems/image/FileSysImage.h"
#include "filesystems/iso9660/ISOSessionLayout.h"
#include "filesystems/udf/UDFBuilder.h"

namespace FileSys::UDFLib {

struct UDFSessionLayout {
    std::uint32_t dataStart = 0;  // the first file's sector: the head ends here
    std::uint32_t dataEnd = 0;    // behind the file data: the image's end
    std::uint32_t fileCount = 0;
    std::uint32_t directoryCount = 0;
};

// The layout steps over the caller's list of files, in its order: the
// image is reset, the structures written and the list's files (with the
// named streams that will be written appended to the list) given their
// sectors; pad blank sectors follow the file data, and the tail holds the
// partition's own structures and the closing anchor. No burn item is added:
// the caller adds the head, the listed files, the pad and the tail in this
// order. The session must end by limit (one past its last sector; the last
// sector address there is by default): else KException::TooMuchData, with
// the sectors of file data that must go for it to (the structures behind
// the data counted where the smaller session puts them), before anything is
// allocated. Throws what the builders throw.
UDFSessionLayout PlaceUDFSession(Directory* root, const UDFBuildOptions& options, std::uint32_t firstSector,
                                 FileSysImage& image, std::vector<File*>& files, std::uint32_t pad = 0,
                                 std::uint32_t limit = FileSysImage::kLastSessionEnd);
UDFSessionLayout PlaceBridgeSession(Directory* root, const ISOLib::ISOImageParams& iso, UDFBuildOptions udf,
                                    std::uint32_t firstSector, FileSysImage& image, std::vector<File*>& files,
                                    std::uint32_t pad = 0, std::uint32_t limit = FileSysImage::kLastSessionEnd);

// Resets the image and lays the session out from firstSector: the UDF
// structures in the head, the files' data (one item per file with a source,
// in tree order, then the named streams), the partition's own structures and
// the closing anchor in the tail. Throws what the builder throws.
UDFSessionLayout LayOutUDFSession(Directory* root, const UDFBuildOptions& options, std::uint32_t firstSector,
                                  FileSysImage& image, const ISOLib::FileItemFactory& makeItem);

// The bridge disc: the ISO 9660 volume descriptors from firstSector + 16,
// the UDF recognition sequence behind them, the ISO 9660 path tables and
// directories in the sectors the UDF partition keeps free behind its first
// anchor, and one copy of the data. The iso parameters must not ask for a
// boot image.
UDFSessionLayout LayOutBridgeSession(Directory* root, const ISOLib::ISOImageParams& iso, UDFBuildOptions udf,
                                     std::uint32_t firstSector, FileSysImage& image,
                                     const ISOLib::FileItemFactory& makeItem);

}  // namespace FileSys::UDFLib
