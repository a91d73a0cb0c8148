// The burn items of a Video CD or Super Video CD and their sector readers.
//
// The disc builder (VCDBuilderBase) describes the disc as items in disc
// order; each item knows the sectors it covers (first sector and count, from
// the layout) and its reader delivers finished CD-ROM XA Mode 2 sectors
// (ECMA-130, CD-ROM XA): Form 1 for the file system and the control files,
// Form 2 for MPEG data and track margins, and empty sectors for gaps.
//
// Sector formats, by the track-at-once flag:
//  - disc at once: 2352-byte raw sectors (sync, header with the sector's
//    address, sub-header, data, EDC/ECC);
//  - track at once: 2332 bytes, bytes 16..2347 of the raw sector (sub-header
//    twice, then the data with EDC and ECC for Form 1, or the 2324 data bytes
//    of Form 2); the recorder adds sync, header and the Form 2 EDC.
// Form 2 sectors carry no EDC here (the spare bytes stay zero, which the
// format allows).
//
// A reader that cannot deliver its sectors (a source file that cannot be
// opened or is shorter than laid out) stops early, which fails the burn; the
// host gets the InfoText event with the text of Result::CouldNotOpenFile (139)
// for a file it cannot open.
#pragma once

#include <cstdint>
#include <memory>

#include "filesystems/image/FileSysImage.h"
#include "filesystems/image/IBurnItem.h"
#include "filesystems/image/IReader.h"
#include "filesystems/tree/FSObject.h"
#include "formats/cd/SectorForms.h"
#include "projects/vcd/VCDAttributes.h"

class CallBacks;

namespace Projects {

// CD-ROM XA submode bits.
namespace XASubmode {
constexpr std::uint8_t kEndOfRecord = 0x01;
constexpr std::uint8_t kVideo = 0x02;
constexpr std::uint8_t kAudio = 0x04;
constexpr std::uint8_t kData = 0x08;
constexpr std::uint8_t kForm2 = DrvLib::CdSector::kSubmodeForm2;
constexpr std::uint8_t kRealTime = 0x40;
constexpr std::uint8_t kEndOfFile = 0x80;
}  // namespace XASubmode

constexpr std::uint32_t kRawSectorSize = DrvLib::CdSector::kBytes;
// The sub-header and user data of a Form 2 sector, without the EDC.
constexpr std::uint32_t kTrackAtOnceSectorSize = DrvLib::SubheaderAndUserData(DrvLib::SectorForm::Mode2Form2).size;
constexpr std::uint32_t kForm2DataSize = DrvLib::LayoutOf(DrvLib::SectorForm::Mode2Form2).user;

// The family's reader base: Read fills whole sectors of the mode's size.
class VCDReaderBase : public IReader {
public:
    explicit VCDReaderBase(bool trackAtOnce) : trackAtOnce_(trackAtOnce) {}
    std::int32_t Read(void* buffer, std::uint32_t byteCount) override;
    std::uint32_t GetSectorSize() override { return trackAtOnce_ ? kTrackAtOnceSectorSize : kRawSectorSize; }

protected:
    // Composes the next raw sector into sector; false when there is none.
    virtual bool ReadSector(std::uint8_t* sector) = 0;

private:
    bool trackAtOnce_;
    std::uint8_t work_[kRawSectorSize] = {};
};

// The ISO 9660 area, sectors 0..149 of the image, as Form 1 sectors: the
// primary volume descriptor with submode 09h, and the descriptor-set
// terminator, the last directory sector and the first sectors of the two path
// tables with 89h (end of file and of record); every other sector 08h.
class VCDFSItem : public IBurnItem {
public:
    static constexpr std::uint32_t kSectors = 150;

    VCDFSItem(bool trackAtOnce, FileSysImage* image, std::uint32_t lastDirectorySector, std::uint32_t lPathTableSector,
              std::uint32_t mPathTableSector);
    IReader* CreateReader(std::int32_t startAddress) override;
    std::uint32_t GetSectorCount() override { return kSectors; }
    KString GetName() override { return KString("VCD file system"); }

private:
    bool trackAtOnce_;
    FileSysImage* image_;  // not owned
    std::uint32_t endSectors_[3];
};

// A file of the tree (control file or other file) from its first sector,
// one Form 1 sector per 2048 bytes: the control files' content is held in
// memory, others are read from their source. The sub-header's file number,
// channel and coding come from the node's VCDAttributes; the last sector
// carries the end-of-file (and end-of-record) bits the attributes ask for.
class VCDFileItem : public IBurnItem {
public:
    VCDFileItem(FileSys::File* node, bool trackAtOnce, CallBacks* sink);
    IReader* CreateReader(std::int32_t startAddress) override;
    std::uint32_t GetSectorCount() override { return sectors_; }
    KString GetName() override { return name_; }

private:
    FileSys::File* node_;  // not owned
    bool trackAtOnce_;
    CallBacks* sink_;
    KString name_;
    std::uint32_t first_;
    std::uint32_t sectors_;
    std::uint8_t subheader_[8];
    std::uint8_t lastSubmode_;
};

// An MPEG file as Form 2 sectors of 2324 bytes from first (the sector after
// a track's front margin; a segment play item's own first sector): submode
// 62h for video packs and 64h for audio packs (coding information with 70h
// set), by the node's VCDAVFlags. With endOfFile the last sector carries the
// end-of-file bit (a segment play item, whose file ends with its data).
class VideoItem : public IBurnItem {
public:
    VideoItem(FileSys::File* node, bool trackAtOnce, CallBacks* sink, std::uint32_t first, bool endOfFile = false);
    IReader* CreateReader(std::int32_t startAddress) override;
    std::uint32_t GetSectorCount() override { return sectors_; }
    KString GetName() override { return node_->GetName(); }

private:
    FileSys::File* node_;  // not owned
    bool trackAtOnce_;
    CallBacks* sink_;
    std::uint32_t first_;
    std::uint32_t sectors_;
    bool endOfFile_;
};

// Empty sectors (sync, header, all else zero) from sector first up to end;
// nothing when first >= end.
class GAPItem : public IBurnItem {
public:
    GAPItem(bool trackAtOnce, std::int32_t first, std::int32_t end)
        : trackAtOnce_(trackAtOnce), first_(first), end_(end)
    {
    }
    IReader* CreateReader(std::int32_t startAddress) override;
    std::uint32_t GetSectorCount() override;
    KString GetName() override { return KString("track gap"); }

private:
    bool trackAtOnce_;
    std::int32_t first_;
    std::int32_t end_;
};

// The front (30 sectors) or rear (45 sectors) margin of an MPEG track: empty
// Form 2 sectors with the sub-header (file number, 0, 60h, 0). The rear
// margin ends the track's file: its last sector carries the end-of-file bit
// (E0h).
class MarginItem : public IBurnItem {
public:
    MarginItem(bool trackAtOnce, std::uint8_t fileNumber, std::uint32_t first, std::uint32_t count,
               bool endOfFile = false)
        : trackAtOnce_(trackAtOnce), fileNumber_(fileNumber), first_(first), count_(count), endOfFile_(endOfFile)
    {
    }
    IReader* CreateReader(std::int32_t startAddress) override;
    std::uint32_t GetSectorCount() override { return count_; }
    KString GetName() override { return KString("track margin"); }

private:
    bool trackAtOnce_;
    std::uint8_t fileNumber_;
    std::uint32_t first_;
    std::uint32_t count_;
    bool endOfFile_;
};

// The two-second pause in front of an MPEG track written disc at once: 150
// empty 2352-byte sectors before first.
class PauseItem : public IBurnItem {
public:
    static constexpr std::uint32_t kSectors = 150;

    explicit PauseItem(std::uint32_t trackStart) : first_(static_cast<std::int32_t>(trackStart) - kSectors) {}
    IReader* CreateReader(std::int32_t startAddress) override;
    std::uint32_t GetSectorCount() override { return kSectors; }
    KString GetName() override { return KString("pause"); }

private:
    std::int32_t first_;
};

// Sectors of 2324 bytes that bytes fill (rounded up).
constexpr std::uint64_t Form2Sectors(std::uint64_t bytes) { return (bytes + kForm2DataSize - 1) / kForm2DataSize; }

}  // namespace Projects
