// ISOTreeReader: reads the directory hierarchy of one ISO 9660 tree of a
// disc session into a file tree: the plain ISO 9660 names, the Joliet names
// or the Rock Ridge names and times. Files get their first sector as
// location and their data length as size (the extents of a multi-extent
// file are joined); directories get their extent in a DirectoryAllocAttr.
//
// The disc is outside data, and the work it can ask for is bounded:
// - a record must lie whole inside its sector, a directory extent inside the
//   volume and the track;
// - every sector is read as a directory at most once: a directory whose
//   extent repeats or overlaps sectors already read is left empty (a loop of
//   directories ends there), so a reading reads no more directory sectors
//   than the track holds;
// - nesting stops at kMaxDepth, Rock Ridge continuation chains are bounded
//   per record (SystemUseReader), and sectors, records, nodes and
//   continuation bytes are taken from the budget of the whole image;
// - names that clash in one directory get "New_", "New2_", "New3_", ...
//   prefixes from a counter per name (ImportedNames), in time independent of
//   how many came before; names clash only when they are equal (names that
//   differ only in case stay as the disc has them).
// Damaged records are logged and left out. A directory sector that cannot be
// read ends its directory (the entries before it are kept), and the reading
// goes on with the other directories; GetResult then tells the drive's code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "devices/content/ISOReadBudget.h"
#include "devices/content/SectorRuns.h"
#include "devices/content/SystemUseReader.h"
#include "filesystems/tree/FSObject.h"
#include "formats/iso9660/ISOLayout.h"

namespace DrvLib {
class MMDevice;
}

namespace FileSys::ISOLib {

class ISOTreeReader {
public:
    enum class Naming { kPlain, kJoliet, kRockRidge };
    static constexpr int kMaxDepth = 128;
    // Directory sectors asked of the drive with one READ(10) (64 KiB).
    static constexpr std::uint32_t kSectorsPerRead = 32;

    // volumeEnd: the first sector past the volume and its track (no extent
    // reaches it). skip: the SUSP skip length of the Rock Ridge reading (SP
    // entry, SUSP 5.3).
    ISOTreeReader(DrvLib::MMDevice& device, DrvLib::ISOReadBudget& budget, Naming naming, std::uint32_t volumeEnd,
                  std::size_t skip = 0);

    // Reads the directory at extent (length bytes) into dir, an empty directory.
    void ReadDirectory(Directory& dir, std::uint32_t extent, std::uint32_t length);

    // Result::Success when every directory reached was read whole; else the
    // code of what ended part of the reading: the drive's code of a directory
    // sector that could not be read, Result::ImportSessionError when the
    // budget ran out.
    int GetResult() const;

private:
    // One directory record (or the joined records of a multi-extent file) as
    // the tree needs it.
    struct Entry {
        KString name;
        bool directory = false;
        std::uint32_t extent = 0;
        std::uint32_t length = 0;
        std::uint64_t size = 0;  // of a file: the data lengths of its extents
        std::uint8_t flags = 0;
        FSTimes times;
        bool relocated = false;  // Rock Ridge RE: shown where its CL entry is
        bool childLink = false;  // Rock Ridge CL: the relocated directory is at extent
    };
    // A directory node made from an entry, to be read after its siblings.
    struct Subdirectory {
        std::size_t order = 0;  // the entry's place in the parent's records
        Directory* node = nullptr;
        std::uint32_t extent = 0;
        std::uint32_t length = 0;
        bool childLink = false;
    };
    // The multi-extent file whose next extent may follow (ECMA-119 9.1.6 bit 7).
    struct PendingExtent {
        std::size_t entry = 0;
        bool open = false;
    };

    void ReadLevel(Directory& dir, std::uint32_t extent, std::uint32_t length, int depth);
    void ReadSubdirectory(const Subdirectory& sub, int depth);
    void CollectEntries(std::uint32_t extent, std::uint32_t length, std::vector<Entry>& entries);
    void WalkSector(const std::uint8_t* sector, std::uint32_t lba, std::vector<Entry>& entries, PendingExtent& pending);
    void KeepRecord(const std::uint8_t* sector, std::size_t offset, std::vector<Entry>& entries,
                    PendingExtent& pending);
    void AddEntries(Directory& dir, std::vector<Entry>& entries, std::vector<Subdirectory>& subdirectories);
    void DecodeRecord(const std::uint8_t* sector, std::size_t offset, Entry& entry);
    void ApplyRockRidge(const std::vector<std::uint8_t>& area, Entry& entry);
    bool FitsVolume(std::uint32_t extent, std::uint32_t length) const;
    std::uint32_t ReadSectors(std::uint32_t lba, std::uint32_t count, std::uint8_t* out);
    void Failed(int code);

    DrvLib::MMDevice& device_;
    DrvLib::ISOReadBudget& budget_;
    DrvLib::SystemUseReader systemUse_;
    Naming naming_;
    std::uint32_t volumeEnd_;
    std::size_t skip_;
    DrvLib::SectorRuns read_;  // directory sectors read
    int result_;
};

}  // namespace FileSys::ISOLib
