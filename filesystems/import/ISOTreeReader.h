// ISOTreeReader: reads the directory hierarchy of one ISO 9660 tree of a
// disc session into a file tree: the plain ISO 9660 names, the Joliet names
// or the Rock Ridge names and times. Files get their first sector as
// location and their data length as size (the extents of a multi-extent
// file are joined); directories get their extent in a DirectoryAllocAttr.
//
// The disc is outside data: a record must lie whole inside its sector, a
// directory extent inside the volume; a directory extent is read once (a
// loop of directories ends there), nesting stops at kMaxDepth, and Rock
// Ridge continuation chains are bounded (SystemUseReader). Damaged
// structures are logged and left out; a sector that cannot be read throws.
#pragma once

#include <cstddef>
#include <cstdint>
#include <set>
#include <vector>

#include "devices/content/ISOLayout.h"
#include "devices/content/SystemUseReader.h"
#include "filesystems/tree/FSObject.h"

namespace DrvLib {
class MMDevice;
}

namespace FileSys::ISOLib {

class ISOTreeReader {
public:
    enum class Naming { kPlain, kJoliet, kRockRidge };
    static constexpr int kMaxDepth = 128;

    // volumeEnd: the first sector past the volume (no extent reaches it). skip:
    // the SUSP skip length of the Rock Ridge reading (SP entry, SUSP 5.3).
    ISOTreeReader(DrvLib::MMDevice& device, Naming naming, std::uint32_t volumeEnd, std::size_t skip = 0);

    // Reads the directory at extent (length bytes) into dir. Throws
    // KException with the result code of a sector that cannot be read.
    void ReadDirectory(Directory& dir, std::uint32_t extent, std::uint32_t length);

private:
    // One directory record as the tree needs it.
    struct Entry {
        KString name;
        bool directory = false;
        std::uint32_t extent = 0;
        std::uint32_t length = 0;
        std::uint8_t flags = 0;
        FSTimes times;
        bool relocated = false;  // Rock Ridge RE: shown where its CL entry is
        bool childLink = false;  // Rock Ridge CL: the relocated directory is at extent
    };
    // The file whose next extent may follow (ECMA-119 9.1.6 bit 7).
    struct PendingExtent {
        File* file = nullptr;
        KString name;
    };

    void ReadLevel(Directory& dir, std::uint32_t extent, std::uint32_t length, int depth);
    void AddRecord(Directory& dir, const std::uint8_t* sector, std::size_t offset, int depth, PendingExtent& pending);
    void DecodeRecord(const std::uint8_t* sector, std::size_t offset, Entry& entry);
    void ApplyRockRidge(const std::vector<std::uint8_t>& area, Entry& entry);
    bool FitsVolume(std::uint32_t extent, std::uint32_t length) const;
    void ReadSector(std::uint32_t lba, std::uint8_t* out);

    DrvLib::MMDevice& device_;
    DrvLib::SystemUseReader systemUse_;
    Naming naming_;
    std::uint32_t volumeEnd_;
    std::size_t skip_;
    std::set<std::uint32_t> visited_;
};

}  // namespace FileSys::ISOLib
