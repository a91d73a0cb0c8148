/*
 * Turns the laid-out parts of the disc into finished CD-ROM XA Mode 2 sectors. An item holds the
 * position and count of its sectors, and CreateReader makes a reader that runs through them once,
 * front to back. The burn pulls data through VCDReaderBase::Read, which asks the reader's
 * ReadSector for one raw sector at a time and cuts it down for track at once. Nodes, their flags
 * and the file-system image are borrowed, so they must outlive the items and readers. A node's
 * size must be final before its item is constructed, because the sector count is computed there.
 */
#include "projects/vcd/VCDBurnItems.h"

#include <cstring>

#include "devices/cd/MSF.h"
#include "devices/cd/RawSector.h"
#include "engine/items/CachedAttr.h"
#include "engine/items/FileItem.h"
#include "engine/items/FileReaders.h"
#include "formats/iso9660/ISOLayout.h"
#include "foundation/KException.h"
#include "foundation/ResultCode.h"

namespace Projects {

namespace {

// A CD-ROM XA sector: the sub-header behind the header, then the user data
// (2048 bytes in Form 1).
constexpr std::uint32_t kDataSize = DrvLib::LayoutOf(DrvLib::SectorForm::Mode2Form1).user;
constexpr std::uint32_t kSubheaderAt = DrvLib::CdSector::kSubheaderOffset;
constexpr std::uint32_t kDataAt = DrvLib::LayoutOf(DrvLib::SectorForm::Mode2Form1).UserOffset();
constexpr std::uint32_t kSubheaderSize = DrvLib::CdSector::kSubheaderBytes;
constexpr std::uint32_t kSystemAreaEnd = DrvLib::ISOLayout::kFirstDescriptor;  // the primary volume descriptor's sector
constexpr std::uint32_t kTerminatorSector = 17;
constexpr std::uint8_t kCodingAudioBits = 0x70;

// Sector numbers count from the start of track 1, while headers hold absolute disc time;
// kMSFOffset bridges the two. The signed argument admits sectors in front of sector 0.
MSF AddressTime(std::int64_t lba)
{
    MSF time;
    return MakeMSF(time, static_cast<std::int32_t>(lba), kMSFOffset);
}

// The sub-header is stored twice, four bytes each, so the submode sits at offsets 2 and 6. It
// replaces whatever submode the given sub-header carries; file number, channel and coding are
// kept.
void PutSubheader(std::uint8_t* sector, const std::uint8_t* subheader, std::uint8_t submode)
{
    std::memcpy(sector + kSubheaderAt, subheader, kSubheaderSize);
    sector[kSubheaderAt + 2] = submode;
    sector[kSubheaderAt + 6] = submode;
}

// A Form 1 sector of data (2048 bytes, null for zeros) at lba with the
// sub-header, EDC, parity and header (ECMA-130 Annex A, CD-ROM XA).
void ComposeForm1(std::uint8_t* sector, std::int64_t lba, const std::uint8_t* subheader, std::uint8_t submode,
                  const std::uint8_t* data)
{
    // Clearing first gives the zero user data when data is null and removes leftovers of the
    // previous sector from a reused buffer.
    std::memset(sector, 0, kRawSectorSize);
    PutSubheader(sector, subheader, submode);
    if (data != nullptr)
        std::memcpy(sector + kDataAt, data, kDataSize);
    // Has to come last: the Form 1 EDC and parity are computed over the sub-header and data put in
    // above.
    RawSector(sector).MakeMode2Form1(AddressTime(lba), true, true);
}

// For sectors whose contents are already complete: Form 2 sectors, gaps and holes. Nothing but the
// header depends on the address here.
void PutMode2Header(std::uint8_t* sector, std::int64_t lba)
{
    RawSector(sector).MakeMode2Header(AddressTime(lba), true);
}

// Empty sectors from a template: only the header changes.
class GAPReader : public VCDReaderBase {
public:
    // endOfFile: the last sector's submode gets the end-of-file bit.
    GAPReader(bool trackAtOnce, std::int64_t first, std::uint32_t count, const std::uint8_t* subheader,
              bool endOfFile = false)
        : VCDReaderBase(trackAtOnce), next_(first), left_(count), endOfFile_(endOfFile)
    {
        // Without a sub-header the template stays zero, so the gap sectors have submode 0.
        if (subheader != nullptr)
            std::memcpy(template_ + kSubheaderAt, subheader, kSubheaderSize);
    }

protected:
    bool ReadSector(std::uint8_t* sector) override
    {
        if (left_ == 0)
            return false;
        PutMode2Header(template_, next_++);
        std::memcpy(sector, template_, kRawSectorSize);
        // The bit goes into the delivered copy, not the template, and into both sub-header copies.
        // The count is lowered before the test, so it reaches 0 exactly on the last sector.
        if (--left_ == 0 && endOfFile_) {
            sector[kSubheaderAt + 2] |= XASubmode::kEndOfFile;
            sector[kSubheaderAt + 6] |= XASubmode::kEndOfFile;
        }
        return true;
    }

private:
    std::uint8_t template_[kRawSectorSize] = {};
    std::int64_t next_;
    std::uint32_t left_;
    bool endOfFile_;
};

// Walks the file-system area from sector 0 and keeps its own copy of the three end sectors, so it
// does not need the item after construction; the image is still used for each sector.
class VCDFSReader : public VCDReaderBase {
public:
    VCDFSReader(bool trackAtOnce, FileSysImage* image, const std::uint32_t* endSectors)
        : VCDReaderBase(trackAtOnce), image_(image)
    {
        std::memcpy(endSectors_, endSectors, sizeof endSectors_);
        const std::uint8_t subheader[8] = {0, 0, XASubmode::kData, 0, 0, 0, XASubmode::kData, 0};
        // Parity does not cover the header: one empty sector serves every hole.
        ComposeForm1(empty_, 0, subheader, XASubmode::kData, nullptr);
    }

protected:
    bool ReadSector(std::uint8_t* sector) override
    {
        if (current_ >= VCDFSItem::kSectors)
            return false;
        // A false return means the image has no sector here. The prepared empty sector is used and
        // just its header rewritten, which saves computing EDC and parity again. Such a hole keeps
        // plain data submode, even at one of the end sectors.
        if (!image_->ReadSector(image_->GetBegin() + current_, data_)) {
            std::memcpy(sector, empty_, kRawSectorSize);
            PutMode2Header(sector, current_);
        } else {
            std::uint8_t submode =
                    current_ == kSystemAreaEnd ? XASubmode::kData | XASubmode::kEndOfRecord : XASubmode::kData;
            if (current_ == kTerminatorSector || current_ == endSectors_[0] || current_ == endSectors_[1] ||
                current_ == endSectors_[2])
                submode |= XASubmode::kEndOfFile | XASubmode::kEndOfRecord;
            const std::uint8_t subheader[8] = {};
            ComposeForm1(sector, current_, subheader, submode, data_);
        }
        ++current_;
        return true;
    }

private:
    FileSysImage* image_;
    std::uint32_t endSectors_[3];
    std::uint32_t current_ = 0;
    std::uint8_t empty_[kRawSectorSize] = {};
    std::uint8_t data_[kImageSectorSize] = {};  // the image sector being composed
};

// Cuts a byte stream into Form 1 sectors and owns the stream's reader. It needs at least one
// sector, since last_ is first + sectors - 1 and would fall before first for zero;
// VCDFileItem::CreateReader returns early in that case.
class VCDFlatReader : public VCDReaderBase {
public:
    VCDFlatReader(bool trackAtOnce, IReader* data, std::uint32_t first, std::uint32_t sectors,
                  const std::uint8_t* subheader, std::uint8_t lastSubmode)
        : VCDReaderBase(trackAtOnce), data_(data), next_(first), last_(first + sectors - 1), left_(sectors),
          lastSubmode_(lastSubmode)
    {
        std::memcpy(subheader_, subheader, sizeof subheader_);
    }

protected:
    bool ReadSector(std::uint8_t* sector) override
    {
        if (left_ == 0)
            return false;
        // Starts as zeros so that a short last piece is padded. A file of 5000 bytes takes 3
        // sectors, the third with 904 bytes of data and 1144 zeros.
        std::uint8_t data[kDataSize] = {};
        std::uint32_t got = 0;
        // A read may deliver less than asked without being at the end, so it is repeated until the
        // sector is full or nothing more comes.
        while (got < kDataSize) {
            const std::int32_t n = data_->Read(data + got, kDataSize - got);
            if (n <= 0)
                break;
            got += static_cast<std::uint32_t>(n);
        }
        if (got == 0)
            return false;  // the file ended or failed before its laid-out end
        ComposeForm1(sector, next_, subheader_, next_ == last_ ? lastSubmode_ : XASubmode::kData, data);
        ++next_;
        --left_;
        return true;
    }

private:
    std::unique_ptr<IReader> data_;
    std::uint8_t subheader_[8];
    std::uint32_t next_;
    std::uint32_t last_;
    std::uint32_t left_;
    std::uint8_t lastSubmode_;
};

// Reads the MPEG file straight into the data area of Form 2 sectors and builds each sub-header
// from the node's attributes and the pack's kind. Without attributes, file number, channel and
// base coding are 0.
class VideoReader : public VCDReaderBase {
public:
    VideoReader(bool trackAtOnce, FileSys::File* node, CallBacks* sink, std::uint32_t first, std::uint32_t sectors,
                bool endOfFile)
        : VCDReaderBase(trackAtOnce), file_(node->GetSourcePath(), 0, node->GetSize(), sink), next_(first),
          left_(sectors), endOfFile_(endOfFile)
    {
        if (const VCDAttributes* attributes = FindVCDAttributes(node))
            std::memcpy(subheader_, attributes->subheader, sizeof subheader_);
        flags_ = node->GetAttributeAs<VCDAVFlags>(VCDAVFlags::Key());
    }

protected:
    bool ReadSector(std::uint8_t* sector) override
    {
        if (left_ == 0 || !file_.IsOpen())
            return false;
        // Clears sync, header, the rest of a short last pack and the spare bytes behind the data,
        // which hold no EDC in these sectors.
        std::memset(sector, 0, kRawSectorSize);
        std::uint32_t got = 0;
        while (got < kForm2DataSize) {
            const std::int32_t n = file_.Read(sector + kDataAt + got, kForm2DataSize - got);
            if (n <= 0)
                break;
            got += static_cast<std::uint32_t>(n);
        }
        if (got == 0)
            return false;  // shorter than when it was laid out
        // One sector holds one pack, so pack_ counts sectors from the start of the file, not of
        // the disc. Without flags each pack counts as video.
        const bool video = flags_ == nullptr || flags_->IsVideo(pack_);
        std::memcpy(sector + kSubheaderAt, subheader_, sizeof subheader_);
        std::uint8_t submode =
                XASubmode::kForm2 | XASubmode::kRealTime | (video ? XASubmode::kVideo : XASubmode::kAudio);
        if (left_ == 1 && endOfFile_)
            submode |= XASubmode::kEndOfFile;
        // Both sub-header copies must agree. The coding bits are added for audio alone, so a video
        // sector keeps the coding byte of the attributes.
        for (int copy = 0; copy < 2; ++copy) {
            sector[kSubheaderAt + 4 * copy + 2] = submode;
            if (!video)
                sector[kSubheaderAt + 4 * copy + 3] |= kCodingAudioBits;
        }
        PutMode2Header(sector, next_);
        ++next_;
        ++pack_;
        --left_;
        return true;
    }

private:
    KFileReader file_;
    std::uint8_t subheader_[8] = {};
    const VCDAVFlags* flags_ = nullptr;  // owned by the node
    std::uint32_t next_;
    std::uint32_t left_;
    bool endOfFile_;
    std::size_t pack_ = 0;
};

}  // namespace

// ---------------------------------------------------------------------------
// Reader base

std::int32_t VCDReaderBase::Read(void* buffer, std::uint32_t byteCount)
{
    auto* out = static_cast<std::uint8_t*>(buffer);
    const std::uint32_t size = GetSectorSize();
    // Whole sectors only: a raw request for 5000 bytes gives 2 sectors, 4704 bytes. A buffer
    // smaller than one sector yields 0, the same result as at the end.
    const std::uint32_t count = byteCount / size;
    std::uint32_t done = 0;
    for (; done < count; ++done) {
        // For track at once the raw sector is composed in work_, because its 2352 bytes would
        // overrun the 2332-byte slot in the caller's buffer.
        std::uint8_t* target = trackAtOnce_ ? work_ : out + std::size_t{done} * size;
        if (!ReadSector(target))
            break;
        if (trackAtOnce_)
            std::memcpy(out + std::size_t{done} * size, work_ + kSubheaderAt, size);
    }
    // Sectors finished before the reader ran out still count, so a stop shows first as a short
    // result and then as 0.
    return static_cast<std::int32_t>(done * size);
}

// ---------------------------------------------------------------------------
// Items

VCDFSItem::VCDFSItem(bool trackAtOnce, FileSysImage* image, std::uint32_t lastDirectorySector,
                     std::uint32_t lPathTableSector, std::uint32_t mPathTableSector)
    : trackAtOnce_(trackAtOnce), image_(image), endSectors_{lastDirectorySector, lPathTableSector, mPathTableSector}
{
}

// The start address is ignored here and in the other items: positions come from the layout, and
// each call makes a new reader that begins at the item's first sector.
IReader* VCDFSItem::CreateReader(std::int32_t) { return new VCDFSReader(trackAtOnce_, image_, endSectors_); }

// Takes location, size and attributes from the node now, so the node must already be placed and
// its content set. The count is rounded up: 2048 bytes give 1 sector, 2049 give 2, an empty file
// 0.
VCDFileItem::VCDFileItem(FileSys::File* node, bool trackAtOnce, CallBacks* sink)
    : node_(node), trackAtOnce_(trackAtOnce), sink_(sink), name_(node->GetName()), first_(node->GetLocation()),
      sectors_(static_cast<std::uint32_t>((node->GetSize() + kDataSize - 1) / kDataSize))
{
    std::uint8_t subheader[8] = {};
    std::uint8_t last = XASubmode::kData;
    if (const VCDAttributes* attributes = FindVCDAttributes(node)) {
        std::memcpy(subheader, attributes->subheader, sizeof subheader);
        // The end bits are added to the data submode for the last sector; the reader gives all
        // earlier sectors plain data submode.
        if (attributes->endOfFile)
            last |= XASubmode::kEndOfFile;
        if (attributes->endOfRecord)
            last |= XASubmode::kEndOfRecord;
    }
    std::memcpy(subheader_, subheader, sizeof subheader_);
    lastSubmode_ = last;
}

IReader* VCDFileItem::CreateReader(std::int32_t)
{
    // An empty file has no sectors, and the reader could not work out a last one.
    if (sectors_ == 0)
        return nullptr;
    return new VCDFlatReader(trackAtOnce_, CreateFileReader(node_, sink_, 0, kWholeFile), first_, sectors_, subheader_,
                             lastSubmode_);
}

// The count is fixed here from the file size: 5000 bytes need 3 sectors, the last with 352 bytes
// of data.
VideoItem::VideoItem(FileSys::File* node, bool trackAtOnce, CallBacks* sink, std::uint32_t first, bool endOfFile)
    : node_(node), trackAtOnce_(trackAtOnce), sink_(sink), first_(first),
      sectors_(static_cast<std::uint32_t>(Form2Sectors(node->GetSize()))), endOfFile_(endOfFile)
{
}

IReader* VideoItem::CreateReader(std::int32_t)
{
    return new VideoReader(trackAtOnce_, node_, sink_, first_, sectors_, endOfFile_);
}

// Compared before subtracting, since a negative difference would turn into a huge unsigned count.
std::uint32_t GAPItem::GetSectorCount() { return first_ < end_ ? static_cast<std::uint32_t>(end_ - first_) : 0; }

IReader* GAPItem::CreateReader(std::int32_t)
{
    if (first_ >= end_)
        return nullptr;
    return new GAPReader(trackAtOnce_, first_, GetSectorCount(), nullptr);
}

IReader* MarginItem::CreateReader(std::int32_t)
{
    // The file number stands in both sub-header copies; the end-of-file bit is left to GAPReader,
    // which sets it on the last sector.
    const std::uint8_t subheader[8] = {fileNumber_, 0, XASubmode::kForm2 | XASubmode::kRealTime, 0,
                                       fileNumber_, 0, XASubmode::kForm2 | XASubmode::kRealTime, 0};
    return new GAPReader(trackAtOnce_, first_, count_, subheader, endOfFile_);
}

// Passes false because the pause exists in disc at once alone, so its sectors have the full raw
// size.
IReader* PauseItem::CreateReader(std::int32_t) { return new GAPReader(false, first_, kSectors, nullptr); }

}  // namespace Projects
