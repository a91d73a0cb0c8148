// ISOSessionReader: reads the file system of one session of a disc back into
// a file tree, in one of four readings: plain ISO 9660 (primary volume
// descriptor), Joliet (supplementary descriptor), ISO 9660 with Rock Ridge
// names and times, and the El Torito boot record as two pseudo-files. The
// trees feed browsing, file extraction and the multisession import of data
// projects: imported files have no source path and keep their locations.
//
// The root of a tree carries an ISOSessionInfoAttr (or, for the boot tree, a
// BootSessionInfoAttr) with the descriptor's settings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "filesystems/tree/FSObject.h"

namespace DrvLib {
class MMDevice;
}

namespace FileSys::ISOLib {

class ISOSessionReader {
public:
    // number: the track whose session is read (with one track per session,
    // the session number); -1 the last. Throws KException 28 on a disc
    // without tracks or for a number out of range, and the result code of
    // the drive when the track's information cannot be read.
    ISOSessionReader(DrvLib::MMDevice* device, int number);

    std::uint32_t GetSessionStart() const { return sessionStart_; }

    // A new root, or null when the session has no such descriptor (or its
    // system identifier is "EMPTY MEDIA", or Rock Ridge is not announced).
    // Throw KException with the drive's result code when a descriptor,
    // directory or boot catalog sector cannot be read.
    std::unique_ptr<Directory> ReadISOTree();
    std::unique_ptr<Directory> ReadJolietTree();
    std::unique_ptr<Directory> ReadRockRidgeTree();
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
    std::unique_ptr<Directory> ReadTree(std::uint8_t type, bool joliet);
    void ReadBootFiles(Directory& root, std::uint32_t catalog, std::uint32_t descriptor);

    DrvLib::MMDevice* device_;
    std::uint32_t sessionStart_ = 0;
};

}  // namespace FileSys::ISOLib
