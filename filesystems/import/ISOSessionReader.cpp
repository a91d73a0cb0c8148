/*
 * Turns one session of a disc into file trees through several readings of the same sectors. The
 * constructor fixes the session's start and end; a reading then searches the descriptor sectors
 * after the start and takes a root record or a boot catalog from the one it finds. Directory trees
 * are walked by ISOTreeReader within the bound VolumeEnd gives, while the boot tree is built here
 * from a single catalog sector. The directory readings must begin with StartReading, which resets
 * readResult_ and opens an allowance in the shared budget_.
 */
#include "filesystems/import/ISOSessionReader.h"

#include <algorithm>
#include <cstring>

#include "devices/content/SectorRead.h"
#include "devices/content/SystemUseReader.h"
#include "devices/media/DiscReplies.h"
#include "devices/media/DiscStructure.h"
#include "devices/recorder/SenseCode.h"
#include "filesystems/import/ISORecordText.h"
#include "filesystems/import/ISOTreeReader.h"
#include "filesystems/tree/BootSessionInfoAttr.h"
#include "filesystems/tree/FileTree.h"
#include "filesystems/tree/ISOSessionInfoAttr.h"
#include "formats/iso9660/ISOLayout.h"
#include "foundation/KException.h"
#include "foundation/KLogger.h"
#include "foundation/ResultCode.h"

namespace FileSys::ISOLib {

using namespace DrvLib::ISOLayout;
using DrvLib::SystemUseReader;

namespace {

constexpr std::uint32_t kLastDescriptor = 36;  // descriptors are looked for up to start + 36

// El Torito 1.0 2.2: the size of the diskette a floppy emulation stands for.
std::uint64_t EmulatedDisketteSize(std::uint8_t mediaType)
{
    // Only the low four bits choose the size, so 0x12 counts as 2 and gives 1474560.
    switch (mediaType & 0x0F) {
    case 1:
        return 1228800;  // 1.2 MB
    case 2:
        return 1474560;  // 1.44 MB
    case 3:
        return 2949120;  // 2.88 MB
    // 0 tells ReadBootFiles to work out the image size from the sector count instead.
    default:
        return 0;
    }
}

// Joliet: a supplementary descriptor whose escape sequences (ECMA-119 8.5.6,
// 32 bytes) name UCS-2 level 1, 2 or 3 ("%/@", "%/C", "%/E"). Other
// supplementary descriptors (ISO 9660:1999 enhanced ones, other character
// sets) do not hold UCS-2 names.
bool IsJolietDescriptor(const std::uint8_t* d)
{
    const std::uint8_t* escapes = d + kDescEscapeSequences;
    // An escape may stand at any offset, so the compare slides byte by byte. The bound keeps the
    // last position wholly inside the field: with 3-byte escapes in 32 bytes that is offset 29.
    for (std::size_t i = 0; i + kJolietEscapeSize <= kDescEscapeSequencesSize; ++i)
        for (const char* level : kJolietEscapes)
            if (std::memcmp(escapes + i, level, kJolietEscapeSize) == 0)
                return true;
    return false;
}

// The test for callers that choose a descriptor by type alone. FindDescriptor calls its test
// without a null check, so one must be passed.
bool AnyDescriptor(const std::uint8_t*) { return true; }

// Gives the root's attribute for the key, adding an empty one when none of type T is there. The
// attribute belongs to the root once SetAttribute accepts it; one that is refused is still owned
// here and is deleted before the throw.
template <class T>
T* GetOrCreate(Directory& root, const AttributeKey& key)
{
    if (T* existing = root.GetAttributeAs<T>(key))
        return existing;
    T* created = new T();
    if (!root.SetAttribute(key, created)) {
        delete created;
        throw KException(Result::GeneralError);
    }
    return created;
}

void FillSessionInfoAttr(Directory& root, const std::uint8_t* d, std::uint32_t sector)
{
    // The type byte alone decides how the texts are decoded, so d must be a primary or
    // supplementary descriptor.
    const bool ucs2 = d[kDescType] == kSupplementaryDescriptor;
    auto* attr = GetOrCreate<ISOSessionInfoAttr>(root, AttrKeys::ISOSessionInfoAttr);
    attr->volumeId = DecodeDescriptorText(d + kDescVolumeId, kDescVolumeIdSize, ucs2);
    attr->descriptorAddress = sector;
    attr->volumeSpaceSize = LoadLE32(d + kDescVolumeSpaceSize);
    attr->rootExtent = LoadLE32(d + kDescRootRecord + kRecExtent);
    attr->pathTableLocation = LoadLE32(d + kDescTypeLPathTable);
    attr->pathTableSize = LoadLE32(d + kDescPathTableSize);
    ISOSessionInfo& s = attr->settings;
    s.abstractFileId = DecodeDescriptorText(d + kDescAbstractFileId, kDescFileIdSize, ucs2);
    s.applicationId = DecodeDescriptorText(d + kDescApplicationId, kDescLongIdSize, ucs2);
    s.bibliographicFileId = DecodeDescriptorText(d + kDescBibliographicFileId, kDescFileIdSize, ucs2);
    s.copyrightFileId = DecodeDescriptorText(d + kDescCopyrightFileId, kDescFileIdSize, ucs2);
    s.dataPreparerId = DecodeDescriptorText(d + kDescPreparerId, kDescLongIdSize, ucs2);
    s.publisherId = DecodeDescriptorText(d + kDescPublisherId, kDescLongIdSize, ucs2);
    s.volumeSetId = DecodeDescriptorText(d + kDescVolumeSetId, kDescLongIdSize, ucs2);
    s.systemId = DecodeDescriptorText(d + kDescSystemId, kDescSystemIdSize, ucs2);
}

// SUSP 5.3: the SP entry opens the system-use area of the root's "." record.
bool StartsWithSP(const std::vector<std::uint8_t>& area)
{
    // The size is tested first because the later tests index the area directly; an empty or short
    // area must end here.
    return area.size() >= kSPEntrySize && area[kEntrySignature] == 'S' && area[kEntrySignature + 1] == 'P' &&
           area[kEntryLength] >= kSPEntrySize &&
           std::memcmp(area.data() + kSPCheck, kSPCheckBytes, sizeof kSPCheckBytes) == 0;
}

// Rock Ridge is recorded: an ER entry names it, or Rock Ridge entries follow
// the SP entry (writers of RRIP 1.09 before ER entries were required).
bool HasRockRidgeEntries(const std::vector<std::uint8_t>& area)
{
    if (SystemUseReader::AnnouncesRockRidge(area.data(), area.size()))
        return true;
    // One Rock Ridge signature is enough for the answer; the entry's content is not looked at.
    SystemUseEntries entries(area.data(), area.size());
    SystemUseEntries::Entry e;
    while (entries.Next(e))
        if (e.Is("RR") || e.Is("PX") || e.Is("NM") || e.Is("TF") || e.Is("SL"))
            return true;
    return false;
}

}  // namespace

// Resolves the track and its bounds once; the readings then rely on sessionStart_ and trackEnd_
// without asking the drive again.
ISOSessionReader::ISOSessionReader(DrvLib::MMDevice* device, int number, const DrvLib::ISOReadLimits& limits)
    : device_(device), budget_(limits), readResult_(Result::Success)
{
    if (device_ == nullptr)
        throw KException(Result::GeneralError);
    const int last = DrvLib::GetLastTrackNumber(*device_);
    if (last == 0)
        throw KException(Result::InvalidSessionNumber);
    if (number == -1)
        number = last;
    if (number <= 0 || number > last)
        throw KException(Result::InvalidSessionNumber);
    DrvLib::TrackInformation info;
    if (!DrvLib::ReadTrackInformationOrTOC(*device_, static_cast<std::uint32_t>(number), info.raw))
        throw KException(DrvLib::LastSenseResult(*device_));
    sessionStart_ = info.Start();
    // trackEnd_ keeps UINT32_MAX here, which StartReading takes as no limit on its allowance.
    if (info.Size() == 0)
        return;  // no size told: the volume's own size bounds the readings
    // The data tracks after this one in its session belong to it too.
    std::uint64_t end = std::uint64_t{info.Start()} + info.Size();
    // Stops without an error at the first track that cannot be read, answers with another number,
    // lies in another session or is not data. A track at 0 with 300 sectors followed by one at 450
    // with 1000 gives the end 1450, the gap included.
    for (int next = number + 1; next <= last; ++next) {
        DrvLib::TrackInformation following;
        if (!DrvLib::ReadTrackInfo(*device_, static_cast<std::uint32_t>(next), &following) ||
            following.TrackNumber() != next || following.SessionNumber() != info.SessionNumber() || !following.IsData())
            break;
        end = std::max(end, std::uint64_t{following.Start()} + following.Size());
    }
    // The sum is kept in 64 bits and capped here, so that a start and size too large for 32 bits
    // do not wrap to a small end.
    trackEnd_ = static_cast<std::uint32_t>(std::min<std::uint64_t>(end, UINT32_MAX));
}

// No directory of a session lies past its start plus the volume space size
// (some writers count that size from sector 0 of the disc, ECMA-119, others
// from the session's start), nor past the end of its track.
std::uint32_t ISOSessionReader::VolumeEnd(const std::uint8_t* descriptor) const
{
    // With a start of 12000, a size of 5000 and a track end of 16500, the sum 17000 is cut to
    // 16500. If the size was counted from sector 0 as 17000, the sum is 29000 and the track end
    // again decides.
    const std::uint64_t end = std::uint64_t{sessionStart_} + LoadLE32(descriptor + kDescVolumeSpaceSize);
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(end, trackEnd_));
}

// Forgets the result of an earlier reading and grants twice the track's bytes: a track of 1000
// sectors allows 2 * 1000 * 2048 = 4096000 bytes.
void ISOSessionReader::StartReading()
{
    readResult_ = Result::Success;
    // A real image stores each continuation area once inside its track.
    const std::uint64_t allowance =
            trackEnd_ == UINT32_MAX ? UINT64_MAX : 2 * std::uint64_t{trackEnd_ - sessionStart_} * kSectorSize;
    budget_.StartReading(allowance);
}

bool ISOSessionReader::FindVolumeDescriptor(std::uint8_t type, std::uint8_t* buffer, std::uint32_t* sector)
{
    return FindDescriptor(type, AnyDescriptor, buffer, sector);
}

// Goes through the sectors in disc order and stops at the first match. The buffer must hold a
// whole sector and is overwritten by each sector read, so it holds the wanted descriptor only
// after true. The sector pointer may be null and is written only on a match.
bool ISOSessionReader::FindDescriptor(std::uint8_t type, DescriptorTest accept, std::uint8_t* buffer,
                                      std::uint32_t* sector)
{
    for (std::uint32_t i = kFirstDescriptor; i <= kLastDescriptor; ++i) {
        // The sum would wrap past the last 32-bit sector number, so the search ends as if nothing
        // were found.
        if (sessionStart_ > UINT32_MAX - i)
            return false;
        const std::uint32_t lba = sessionStart_ + i;
        if (!DrvLib::ReadDataSectors(*device_, lba, 1, buffer))
            throw KException(DrvLib::LastSenseResult(*device_));
        // A sector that is no volume descriptor is passed over and does not end the search; a
        // descriptor behind it is still found.
        if (!IsVolumeDescriptor(buffer))
            continue;
        if (NamesEmptyMedium(buffer))
            return false;
        // Tested before the terminator below, so a search for the terminator's own type succeeds
        // too.
        if (buffer[kDescType] == type && accept(buffer)) {
            if (sector != nullptr)
                *sector = lba;
            return true;
        }
        if (buffer[kDescType] == kSetTerminator)
            return false;
    }
    return false;
}

// Serves the plain and the Joliet reading, which differ in the descriptor test and the decoding of
// names. A damaged root record still gives a root, empty but carrying the descriptor's settings.
std::unique_ptr<Directory> ISOSessionReader::ReadTree(std::uint8_t type, bool joliet)
{
    StartReading();
    std::uint8_t descriptor[kSectorSize];
    std::uint32_t sector = 0;
    if (!FindDescriptor(type, joliet ? IsJolietDescriptor : AnyDescriptor, descriptor, &sector))
        return nullptr;
    std::unique_ptr<Directory> root(NewDirectory(FSTimes::Now(), kAttrDirectory));
    const DirectoryRecord rootRecord(descriptor + kDescRootRecord, kRootRecordSize, 0);
    if (rootRecord.IsValid()) {
        // The tree reader works on this object's budget by reference, so its work adds to what
        // earlier readings took.
        ISOTreeReader reader(*device_, budget_, joliet ? ISOTreeReader::Naming::kJoliet : ISOTreeReader::Naming::kPlain,
                             VolumeEnd(descriptor));
        reader.ReadDirectory(*root, rootRecord.Extent(), rootRecord.DataLength());
        // Must follow ReadDirectory, since the result is settled only when the walk has ended.
        readResult_ = reader.GetResult();
    } else {
        KLogLevel(LogLevel::Normal, "ISO 9660: the root directory record of the descriptor at sector %u is damaged",
                  sector);
    }
    FillSessionInfoAttr(*root, descriptor, sector);
    return root;
}

std::unique_ptr<Directory> ISOSessionReader::ReadISOTree() { return ReadTree(kPrimaryDescriptor, false); }

std::unique_ptr<Directory> ISOSessionReader::ReadJolietTree() { return ReadTree(kSupplementaryDescriptor, true); }

// Gives null where ReadTree would return an empty root: a damaged root record, or one outside the
// volume, leaves no "." record from which to learn whether Rock Ridge is there.
std::unique_ptr<Directory> ISOSessionReader::ReadRockRidgeTree()
{
    StartReading();
    std::uint8_t descriptor[kSectorSize];
    std::uint32_t sector = 0;
    if (!FindVolumeDescriptor(kPrimaryDescriptor, descriptor, &sector))
        return nullptr;
    const DirectoryRecord rootRecord(descriptor + kDescRootRecord, kRootRecordSize, 0);
    const std::uint32_t volumeEnd = VolumeEnd(descriptor);
    if (!rootRecord.IsValid() || rootRecord.Extent() >= volumeEnd)
        return nullptr;
    // The root's "." record tells whether Rock Ridge is recorded, and the
    // SUSP skip length of every other record.
    std::uint8_t first[kSectorSize];
    if (!DrvLib::ReadDataSectors(*device_, rootRecord.Extent(), 1, first))
        throw KException(DrvLib::LastSenseResult(*device_));
    std::vector<std::uint8_t> area;
    SystemUseReader systemUse(device_, &budget_);
    // Read without a skip length, because the SP entry that tells it stands at the start of this
    // very area.
    if (!systemUse.ReadSystemUseArea(first, 0, area) || !StartsWithSP(area))
        return nullptr;
    const std::size_t skip = area[kSPSkip];
    if (!HasRockRidgeEntries(area))
        return nullptr;

    std::unique_ptr<Directory> root(NewDirectory(FSTimes::Now(), kAttrDirectory));
    ISOTreeReader reader(*device_, budget_, ISOTreeReader::Naming::kRockRidge, volumeEnd, skip);
    reader.ReadDirectory(*root, rootRecord.Extent(), rootRecord.DataLength());
    readResult_ = reader.GetResult();
    FillSessionInfoAttr(*root, descriptor, sector);
    return root;
}

std::unique_ptr<Directory> ISOSessionReader::ReadBootTree()
{
    // Only the result is reset: the boot reading takes nothing from the budget, so it needs no
    // allowance.
    readResult_ = Result::Success;
    std::uint8_t descriptor[kSectorSize];
    std::uint32_t sector = 0;
    if (!FindVolumeDescriptor(kBootRecord, descriptor, &sector))
        return nullptr;
    std::unique_ptr<Directory> root(NewDirectory(FSTimes::Now(), kAttrDirectory));
    // The catalog pointer is used as a sector of the disc; the session's start is not added to it.
    ReadBootFiles(*root, LoadLE32(descriptor + kBootCatalogPointer), sector);
    return root;
}

// Adds the two pseudo-files and the boot settings to a root the caller owns, so a throw from here
// discards the unfinished tree with it.
void ISOSessionReader::ReadBootFiles(Directory& root, std::uint32_t catalog, std::uint32_t descriptor)
{
    FileImpl* catalogFile = NewFile(KString(), FSTimes::Now(), 0, kSectorSize);
    catalogFile->SetLocation(catalog);
    root.AddChild(KString("BootCatalog.cat"), catalogFile);

    std::uint8_t c[kSectorSize];
    if (!DrvLib::ReadDataSectors(*device_, catalog, 1, c))
        throw KException(DrvLib::LastSenseResult(*device_));
    const std::uint8_t mediaType = c[kCatMediaType];
    const std::uint16_t sectorCount = LoadLE16(c + kCatSectorCount);
    // A floppy emulation boots the whole diskette image; otherwise the
    // image is what the sector count loads (512-byte virtual sectors).
    std::uint64_t imageSize = EmulatedDisketteSize(mediaType);
    // Without emulation a sector count of 4 gives 4 * 512 = 2048 bytes.
    if (imageSize == 0)
        imageSize = std::uint64_t{sectorCount} * kVirtualSectorSize;
    FileImpl* image = NewFile(KString(), FSTimes::Now(), 0, imageSize);
    image->SetLocation(LoadLE32(c + kCatLoadRba));
    root.AddChild(KString("BootImage.img"), image);

    auto* attr = GetOrCreate<BootSessionInfoAttr>(root, AttrKeys::BootSessionInfoAttr);
    attr->address = descriptor;
    const std::string id = DecodeDescriptorText(c + kCatIdString, kCatIdStringSize, false).ToAnsi();
    // Zeroed first so that a shorter text is padded; one that fills the field is cut to its size
    // and has no terminating zero.
    std::memset(attr->boot.identifier, 0, sizeof attr->boot.identifier);
    std::memcpy(attr->boot.identifier, id.data(), std::min(id.size(), sizeof attr->boot.identifier));
    // Reduced to 1 or 0: any value other than kBootable counts as not bootable.
    attr->boot.bootIndicator = c[kCatBootIndicator] == kBootable ? 1 : 0;
    attr->boot.loadSegment = LoadLE16(c + kCatLoadSegment);
    // The field is signed, so a platform byte of 0xEF is kept as -17.
    attr->boot.platformId = static_cast<std::int8_t>(c[kCatPlatformId]);
    attr->boot.mediaType = mediaType;
    attr->boot.sectorCount = sectorCount;
}

// This reader is not given budget_, so the call does not draw on the allowance of the tree
// readings.
bool ISOSessionReader::ReadSystemUseArea(std::uint32_t sector, std::size_t offset, std::vector<std::uint8_t>& out)
{
    return SystemUseReader(device_).ReadSystemUseArea(sector, offset, out);
}

int ISOSessionReader::FindSUSPEntry(int kind, const std::uint8_t* area, std::size_t length)
{
    return SystemUseReader::FindSUSPEntry(kind, area, length);
}

}  // namespace FileSys::ISOLib
