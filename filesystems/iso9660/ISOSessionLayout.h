// The layout of a plain ISO 9660 data session (the ISO 9660 project's
// recipe): from the session's first sector S, the system area (S to S+15),
// the volume descriptors, the path tables, the directories with the boot
// catalog and image, and then the file data, one burn item per file.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "filesystems/image/FileSysImage.h"
#include "filesystems/image/IBurnItem.h"
#include "filesystems/iso9660/ISOImageBuilder.h"
#include "filesystems/tree/FSObject.h"

namespace FileSys::ISOLib {

// The files below root in the project's order: depth first, children in
// their stored order.
std::vector<File*> CollectFiles(Directory* root);

// Gives every file with a source path the next sectors from first (one sector
// for an empty file, ceil(size / 2048) otherwise); files without a source keep
// theirs. Answers the sectors used. Throws KException Result::GeneralError (4)
// when the data would pass the last 32-bit sector address.
std::uint32_t AssignFileLocations(const std::vector<File*>& files, std::uint32_t first);

// Makes the burn item that delivers a file's data (owned by the caller).
using FileItemFactory = std::function<IBurnItem*(File& file)>;

struct ISOSessionLayout {
    std::uint32_t descriptors = 0;       // D
    std::uint32_t pathTableSectors = 0;  // P
    std::uint32_t directorySectors = 0;  // R, boot catalog and image included
    std::uint32_t fileSectors = 0;
    std::uint32_t volumeSpaceSize = 0;  // counted from sector 0 of the disc
};

// Resets the image, lays the session out from firstSector, writes the file
// system sectors, adds one item per file with a source path in file order and
// sets the image's end behind the file data. Throws what the builder throws.
// The directories are made from the tree when the image's sectors are read:
// root must stay as it is, and alive, while the image holds them.
ISOSessionLayout LayOutISOSession(Directory* root, const ISOImageParams& params, std::uint32_t firstSector,
                                  FileSysImage& image, const FileItemFactory& makeItem);

}  // namespace FileSys::ISOLib
