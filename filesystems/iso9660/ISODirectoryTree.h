// One directory tree of an ISO 9660 volume (the ISO 9660 tree or the Joliet
// tree) after naming: its directories numbered for the path table, their
// records sized and placed, and the path tables and directory records
// written into a sector image.
//
// Records follow ECMA-119: children in identifier order (9.3), no record
// crossing a sector boundary (6.8.1.1), even record lengths (9.1.12), path
// table records ordered by level, parent number and identifier (6.9.1).
// Sizes come from the same code that writes, run without an image. The
// directories are written into the image at once, or made one directory at a
// time when the image's sectors are read (a sector source).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "filesystems/image/IImage.h"
#include "filesystems/image/ISectorSource.h"
#include "filesystems/iso9660/ISODates.h"
#include "filesystems/tree/FSObject.h"
#include "filesystems/tree/ISOJolAttribs.h"

namespace FileSys::ISOLib {

// The XA system-use record of CD-XA discs (14 bytes, big-endian): owner group
// and user, attributes, "XA", file number, five reserved bytes.
struct XASystemUse {
    std::uint8_t bytes[14] = {0, 0, 0, 0, 0, 0, 'X', 'A', 0, 0, 0, 0, 0, 0};

    void SetAttributes(std::uint16_t attributes)
    {
        bytes[4] = static_cast<std::uint8_t>(attributes >> 8);
        bytes[5] = static_cast<std::uint8_t>(attributes);
    }
    void SetFileNumber(std::uint8_t number) { bytes[8] = number; }
};
static_assert(sizeof(XASystemUse) == 14);

// The largest file extent (ECMA-119 9.1.4 keeps data lengths below 2^31): a
// bigger file is recorded as several extents of this size, 0xFFFFF sectors
// apart, all but the last flagged "not final" (9.1.6 bit 7).
constexpr std::uint64_t kMaxExtentBytes = 0x7FFFF800;
constexpr std::uint32_t kMaxExtentSectors = 0xFFFFF;
// Directory numbers of the path table are 16-bit (ECMA-119 9.4.4).
constexpr std::size_t kMaxDirectories = 65535;

class ISODirectoryTree {
public:
    struct Settings {
        bool joliet = false;     // UTF-16BE identifiers (Joliet), never Rock Ridge
        bool rockRidge = false;  // Rock Ridge entries in the records
        std::uint8_t xaLength = 0;
        DateBase dates;  // time base of the recording dates
    };

    // Orders every directory's children by identifier and numbers the
    // directories. The tree must be named. Throws KException
    // Result::GeneralError (4) for more than 65,535 directories.
    ISODirectoryTree(Directory* root, const Settings& settings);

    // 10 for the root plus 8 + identifier + pad for every other directory.
    std::uint32_t PathTableBytes() const;
    // Places every directory (extents relative to the directory area) and
    // answers the sectors of the whole area, continuation areas included.
    std::uint32_t AllocateDirectories();
    // Sectors of the root's records (its data length / 2048).
    std::uint32_t GetRootSectors() const;
    std::size_t GetDirectoryCount() const { return dirs_.size(); }

    // The type-L table at location, the type-M table sectorsPerTable later.
    void WritePathTables(IImage& image, std::uint32_t location, std::uint32_t sectorsPerTable,
                         std::uint32_t directoryAreaStart) const;
    // Every directory's records and continuation area; "." and ".." are
    // dated writeTime.
    void WriteDirectories(IImage& image, std::uint32_t directoryAreaStart, std::int64_t writeTime) const;
    // The sectors WriteDirectories would write from directoryAreaStart, as a
    // source (taking the tree over) that makes them one directory at a time
    // when they are read and keeps only the last directory made. The file
    // tree must stay as it is, and alive, while the source is used; a failure
    // to make a directory is thrown from its ReadSector.
    static std::unique_ptr<ISectorSource> MakeDirectorySource(std::unique_ptr<const ISODirectoryTree> tree,
                                                              std::uint32_t directoryAreaStart,
                                                              std::int64_t writeTime);

private:
    struct DirNode {
        Directory* dir = nullptr;
        ISOJolAttribs* attrs = nullptr;
        std::size_t parent = 0;             // index of the parent (the root: itself)
        std::size_t firstSubdirectory = 0;  // index of the first directory among the children
        std::vector<FSObject*> children;    // identifier order
        std::uint32_t continuationSectors = 0;
    };
    struct Emitter;
    class DirectorySectors;

    ISOJolAttribs* AttrsOf(const FSObject* node) const;
    std::uint32_t Place(std::size_t index, std::uint32_t first);
    // The records and continuation area of directory index into image from
    // lba on (the area's place on disc being directoryAreaStart + extent).
    void WriteDirectory(std::size_t index, IImage& image, std::uint32_t lba, std::uint32_t directoryAreaStart,
                        std::int64_t writeTime) const;

    Settings settings_;
    std::vector<DirNode> dirs_;  // path-table order; [0] is the root
};

}  // namespace FileSys::ISOLib
