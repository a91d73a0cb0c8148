// ISOSessionReader: reads the file system of one session of a disc back into
// a file tree, in one of four readings: plain ISO 9660 (primary volume
// descriptor), Joliet (supplementary descriptor), ISO 9660 with Rock Ridge
// names and times, and the El Torito boot record as two pseudo-files. The
// trees feed browsing, file extraction and the multisession import of data
// projects: imported files have no source path and keep their locations.
//
// The root of a tree carries an ISOSessionInfoAttr (or, for the boot tree, a
// BootSessionInfoAttr) with the descriptor's settings.
//
// The disc is outside data: every reading stays inside the track that holds
// the session (and the data tracks that follow it in its session), and all
// readings of one reader share one work budget (ISOReadBudget). A reading
// that meets an unreadable directory sector or runs out of budget keeps the
// tree it has read, and GetReadResult tells why it is not whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "devices/content/ISOReadBudget.h"
#include "filesystems/tree/FSObject.h"

namespace DrvLib {
class MMDevice;
}

namespace FileSys::ISOLib {

class ISOSessionReader {
public:
    // number: the track whose session is read (with one track per session,
    // the session number); -1 the last. Throws KException
    // Result::InvalidSessionNumber on a disc without tracks or for a number
    // out of range, and the result code of the drive when the track's
    // information cannot be read. limits: the work all readings may take.
    ISOSessionReader(DrvLib::MMDevice* device, int number,
                     const DrvLib::ISOReadLimits& limits = DrvLib::ISOReadLimits());

    std::uint32_t GetSessionStart() const { return sessionStart_; }
    // The first sector past the track (and the data tracks that follow it in
    // its session); UINT32_MAX when the drive tells no size.
    std::uint32_t GetTrackEnd() const { return trackEnd_; }

    // A new root, or null when the session has no such descriptor (or its
    // system identifier is "EMPTY MEDIA", or Rock Ridge is not announced).
    // The Joliet reading takes the first supplementary descriptor whose
    // escape sequences name UCS-2 (Joliet levels 1 to 3). Throw KException
    // with the drive's result code when a descriptor or boot catalog sector
    // cannot be read; a directory sector that cannot be read, or a budget
    // that runs out, leaves out the rest of the tree (GetReadResult).
    std::unique_ptr<Directory> ReadISOTree();
    std::unique_ptr<Directory> ReadJolietTree();
    std::unique_ptr<Directory> ReadRockRidgeTree();

    // Result::Success when the last tree reading read every directory it
    // reached; else the drive's code of an unreadable directory sector, or
    // Result::ImportSessionError when the image asked for more work than the
    // budget holds. The tree it returned holds what was read before.
    int GetReadResult() const { return readResult_; }
    // The work the readings of this reader took so far.
    const DrvLib::ISOReadWork& GetWork() const { return budget_.Used(); }
    // "BootCatalog.cat" and "BootImage.img" at their sectors.
    std::unique_ptr<Directory> ReadBootTree();

    // Sectors start + 16 to start + 36: true with the first descriptor of
    // the type (buffer: 2048 bytes). False at a set terminator, at a
    // descriptor whose system identifier is "EMPTY MEDIA", or past the range.
    bool FindVolumeDescriptor(std::uint8_t type, std::uint8_t* buffer, std::uint32_t* sector);

    // The system-use area of the record at offset of the sector with its
    // continuation areas (SUSP 1.12): true when the record has one.
    bool ReadSystemUseArea(std::uint32_t sector, std::size_t offset, std::vector<std::uint8_t>& out);
    // Offset of the first entry of the kind (DrvLib::SystemUseReader::Kind),
    // -1 when none, 0 for a null area.
    static int FindSUSPEntry(int kind, const std::uint8_t* area, std::size_t length);

private:
    using DescriptorTest = bool (*)(const std::uint8_t* descriptor);
    bool FindDescriptor(std::uint8_t type, DescriptorTest accept, std::uint8_t* buffer, std::uint32_t* sector);
    std::unique_ptr<Directory> ReadTree(std::uint8_t type, bool joliet);
    void ReadBootFiles(Directory& root, std::uint32_t catalog, std::uint32_t descriptor);
    std::uint32_t VolumeEnd(const std::uint8_t* descriptor) const;
    void StartReading();

    DrvLib::MMDevice* device_;
    std::uint32_t sessionStart_ = 0;
    std::uint32_t trackEnd_ = UINT32_MAX;
    DrvLib::ISOReadBudget budget_;
    int readResult_ = 0;
};

}  // namespace FileSys::ISOLib
