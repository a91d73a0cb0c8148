// UDFTreeReader: the file set of a UDF volume (ECMA-167 4/14.1) and its
// directories and files read into a FileSys tree. Every node carries where
// it lies on the disc (AllocAttributes: absolute sectors, and for
// directories a DirectoryAllocAttr), so that browsing can read files back
// and a later session can keep them; the root also carries the volume's
// UDFSessionInfo. Named streams are not read.
//
// Directories are read once each (an identifier that leads back to a
// directory already read makes an empty directory), and every sector is read
// as a directory at most once (a directory whose data repeat or overlap
// sectors already read stays empty, with a log line), at most 256 levels
// deep; every identifier, node and allocation descriptor is counted by the
// volume's budget. Names are case-sensitive; equal names in one directory
// get "New_", "New2_", ... prefixes (ImportedNames), and a name that cannot
// be prefixed any more leaves its entry out with a log line.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <utility>

#include "devices/content/SectorRuns.h"
#include "filesystems/tree/FSObject.h"
#include "filesystems/udf/ExtentList.h"
#include "filesystems/udfread/UDFVolume.h"

namespace FileSys {
class ImportedNames;
}

namespace FileSys::UDFLib {

class AllocAttributes;

class UDFTreeReader {
public:
    static constexpr int kMaxDepth = 256;

    explicit UDFTreeReader(UDFVolume& volume) : volume_(volume) {}

    // The file set descriptor with the highest file set number (then file
    // set descriptor number); false when there is none.
    bool ReadFileSet();
    // The root directory with everything below it; null when the root's
    // entry cannot be read or is not a directory, or when the budget ran out.
    std::unique_ptr<Directory> ReadTree();
    // The volume values a later session needs, on the root.
    void AttachSessionInfo(Directory& root) const;
    // Result::Success when ReadTree read every directory and entry it
    // reached; else the drive's code of the first the drive could not read
    // (the tree leaves that directory's content out, or keeps that file
    // without its data).
    int ReadResult() const { return readResult_; }

private:
    struct Pending {
        Directory* directory;
        UDFEntry entry;
        int depth;
    };

    void ReadDirectory(Pending& pending, std::vector<Pending>& below);
    void AddChild(Pending& parent, const std::uint8_t* fid, const FileIdentifierHead& head, ImportedNames& names,
                  std::vector<Pending>& below);
    // True when none of the sectors that hold the directory's data was read
    // as a directory before; they are then taken as read.
    bool TakeDirectorySectors(const UDFEntry& entry);
    // The node's allocation record: recorded, with its entry and its data's
    // extents in absolute sectors.
    AllocAttributes* MakeAllocAttributes(const UDFEntry* entry, std::uint32_t entryLba) const;
    void MarkDataBlocks(const UDFEntry& entry);
    // After a read of the volume failed: keeps the drive's code, if the
    // drive failed it.
    void NoteReadFailure();

    UDFVolume& volume_;
    std::vector<std::uint8_t> fileSet_;
    std::uint32_t fileSetLba_ = 0;
    std::optional<UDFEntry> root_;
    std::set<std::pair<std::uint16_t, std::uint32_t>> directoriesRead_;
    DrvLib::SectorRuns directorySectors_;
    std::uint64_t highestUniqueId_ = 0;
    int readResult_ = 0;
};

// The extents of an entry's data in absolute sectors: each recorded extent
// split where its translation stops being contiguous (and at the largest
// extent length), each unrecorded one kept with kUnrecordedLocation; no more
// than maxBytes of them.
ExtentList AbsoluteExtents(const UDFVolume& volume, const UDFEntry& entry, std::uint64_t maxBytes = UINT64_MAX);

}  // namespace FileSys::UDFLib
