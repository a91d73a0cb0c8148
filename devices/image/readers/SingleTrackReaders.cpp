// Readers of images that hold one track and carry no track list: the layout
// follows from the file size and from signatures at fixed offsets.
#include "devices/image/readers/ImageReaders.h"

#include <cstring>

#include "formats/iso9660/ISOLayout.h"
#include "formats/udf/UDFLayout.h"

namespace DrvLib {

namespace {

// ECMA-119 6.2.1: the volume descriptors start at sector 16.
constexpr int64_t kVolumeDescriptorOffset = int64_t{ISOLayout::kFirstDescriptor} * ISOLayout::kSectorSize;

constexpr auto kIsoDescriptor = ISOLayout::DescriptorHead(ISOLayout::kPrimaryDescriptor);
constexpr auto kBeaDescriptor = FileSys::UDFLib::StructureDescriptorHead(FileSys::UDFLib::kBeginningExtendedArea);
const uint8_t kPdiHeader[16] = {'T', 'T', 'A', 'F', 'M', 'P', 'V', 'O', 'B', 'C', 'D', 'I', 'M', 'G', 0x01, 0x00};
using CdSector::kSync;
const uint8_t kB5iPregap[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x90, 0x00, 0x48, 0x00, 0xD8};
const uint8_t kB5iSubchannel[16] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                    0xFF, 0xFF, 0xFF, 0xFF, 0x41, 0x01, 0x00, 0x00};
const uint8_t kGiAccepted[7] = {0x00, 0x00, 0x22, 0x22, 0x22, 0x22, 0x2A};

// Whether the bytes at offset equal the pattern (false when not there).
bool Has(ImageSource& image, int64_t offset, const uint8_t* pattern, size_t n)
{
    uint8_t bytes[16];
    return n <= sizeof bytes && image.ReadAt(offset, bytes, n) && std::memcmp(bytes, pattern, n) == 0;
}

// The sync followed by the four header bytes given.
bool HasHeader(ImageSource& image, int64_t offset, uint8_t m, uint8_t s, uint8_t f, uint8_t mode)
{
    const uint8_t header[4] = {m, s, f, mode};
    return Has(image, offset, kSync, sizeof kSync) &&
           Has(image, offset + CdSector::kHeaderOffset, header, sizeof header);
}

bool HasVolumeDescriptor(ImageSource& image, int64_t offset)
{
    return Has(image, offset, kIsoDescriptor.data(), kIsoDescriptor.size()) ||
           Has(image, offset, kBeaDescriptor.data(), kBeaDescriptor.size());
}

// The whole sectors after the gap; 0 (to be taken from the file by the
// placement, which refuses more sectors than 32-bit addresses reach) when
// there are none or too many.
int32_t SectorsAfter(const ImageSource& image, uint32_t gapBytes, uint32_t sectorSize)
{
    const int64_t bytes = image.Size() - int64_t{gapBytes};
    if (bytes <= 0)
        return 0;
    const int64_t sectors = bytes / sectorSize;
    return sectors > INT32_MAX ? 0 : static_cast<int32_t>(sectors);
}

// Mode 1 sectors as plain images hold them, whole, and with the 16 bytes
// of P-Q sub-channel or the 96 of P-W behind each.
constexpr StoredSector kRawMode1 = WholeSectors(SectorForm::Mode1);
constexpr StoredSector kRawMode1PQ = WholeSectors(SectorForm::Mode1, CdSector::kSubchannelPQBytes);
constexpr StoredSector kRawMode1PW = WholeSectors(SectorForm::Mode1, CdSector::kSubchannelBytes);

}  // namespace

uint8_t TrackModeOf(SectorForm form)
{
    switch (form) {
    case SectorForm::Audio:
        return kTrackModeAudio;
    case SectorForm::Mode2Formless:
    case SectorForm::Mode2Form1:
    case SectorForm::Mode2Form2:
        return kTrackModeMode2;
    default:
        return kTrackModeData;
    }
}

void SetStoredSector(TrackLayout& track, const StoredSector& stored)
{
    track.sectorSize = stored.size;
    track.leadingBytes = stored.leading;
    track.trailingBytes = stored.trailing;
}

void SetCueTrackType(TrackLayout& track, const CueTrackTypeRow& type)
{
    SetStoredSector(track, type.Stored());
    track.probe = type.probe;
    track.mode = TrackModeOf(type.readForm);
}

void AddSingleTrack(DiscLayout& layout, int32_t size, const StoredSector& stored, uint32_t gapBytes, bool probe)
{
    TrackLayout track;
    track.startSector = 0;
    track.size = size;
    track.session = 1;
    track.gapBytes = gapBytes;
    SetStoredSector(track, stored);
    track.probe = probe;
    layout.tracks.push_back(track);
    layout.sessions.push_back({1, 1});
}

// Plain 2048-byte sectors, or sectors wrapped in a raw form: the first form
// that divides the file size and shows a volume descriptor at sector 16
// wins; without any descriptor, the first form that divides the size.
bool ReadIsoLayout(ImageSource& image, DiscLayout& layout)
{
    static constexpr StoredSector kForms[] = {
            kUserDataSector,                               // plain
            WholeSectors(SectorForm::Mode2Form1),          // raw; the probe below decides Mode 1 or Mode 2
            SubheaderAndUserData(SectorForm::Mode2Form1),  // sub-header and user data
            SubheaderAndUserData(SectorForm::Mode2Form2),  // sub-header and user data without EDC
            SectorsFromSubheader(SectorForm::Mode2Form1),  // Mode 2 without sync and header
    };
    const int64_t size = image.Size();
    const StoredSector* chosen = nullptr;
    for (const StoredSector& form : kForms) {
        if (size % form.size != 0)
            continue;
        if (chosen == nullptr)
            chosen = &form;
        if (HasVolumeDescriptor(image, ISOLayout::kFirstDescriptor * int64_t{form.size} + form.leading)) {
            chosen = &form;
            break;
        }
        // A raw Mode 1 sector keeps its user data 8 bytes earlier.
        if (form.size == CdSector::kBytes &&
            HasVolumeDescriptor(image, ISOLayout::kFirstDescriptor * int64_t{kRawMode1.size} + kRawMode1.leading)) {
            chosen = &form;
            break;
        }
    }
    if (chosen == nullptr)
        chosen = &kForms[0];
    // Raw sectors carry their mode in the header: the offset pass reads it.
    const bool probe = chosen->size == CdSector::kBytes && Has(image, 0, kSync, sizeof kSync);
    AddSingleTrack(layout, SectorsAfter(image, 0, chosen->size), *chosen, 0, probe);
    return true;
}

bool ReadGiLayout(ImageSource& image, DiscLayout& layout)
{
    if (!Has(image, 96, kGiAccepted, sizeof kGiAccepted))
        return false;
    constexpr uint32_t kHeaderBytes = 152;
    AddSingleTrack(layout, SectorsAfter(image, kHeaderBytes, kUserDataSector.size), kUserDataSector, kHeaderBytes,
                   false);
    return true;
}

bool ReadPdiLayout(ImageSource& image, DiscLayout& layout)
{
    constexpr uint32_t kHeaderBytes = 304;
    if (Has(image, kVolumeDescriptorOffset, kIsoDescriptor.data(), kIsoDescriptor.size()))
        return false;  // a plain ISO image with another extension
    if (!Has(image, 0, kPdiHeader, sizeof kPdiHeader))
        return false;
    StoredSector form;
    bool scrambled = false;
    // Scrambled headers: 01 82 00 61 is 00:02:00 Mode 1 after ECMA-130 Annex B.
    if (HasHeader(image, kHeaderBytes, 0x01, 0x82, 0x00, 0x61)) {
        scrambled = true;
        if (HasHeader(image, kHeaderBytes + kRawMode1PQ.size, 0x01, 0x82, 0x01, 0x61))
            form = kRawMode1PQ;
        else if (HasHeader(image, kHeaderBytes + kRawMode1PW.size, 0x01, 0x82, 0x01, 0x61))
            form = kRawMode1PW;
        else
            return false;
    } else if (HasHeader(image, kHeaderBytes, 0x00, 0x02, 0x00, 0x01)) {
        form = kRawMode1;
    } else if (HasVolumeDescriptor(image, kHeaderBytes + kVolumeDescriptorOffset)) {
        form = kUserDataSector;
    } else {
        return false;
    }
    AddSingleTrack(layout, SectorsAfter(image, kHeaderBytes, form.size), form, kHeaderBytes, false);
    layout.tracks.back().scrambled = scrambled;
    return true;
}

bool ReadB5iLayout(ImageSource& image, DiscLayout& layout)
{
    if (Has(image, kVolumeDescriptorOffset, kIsoDescriptor.data(), kIsoDescriptor.size())) {
        AddSingleTrack(layout, SectorsAfter(image, 0, kUserDataSector.size), kUserDataSector, 0, false);
        return true;
    }
    // A pregap is marked in the last bytes of the image's first sector.
    const uint32_t pregap = Has(image, CdSector::kBytes - sizeof kB5iPregap, kB5iPregap, sizeof kB5iPregap) ? 150 : 0;
    // The first sector's sub-channel, or the second sector's header.
    constexpr uint32_t kSecond = CdSector::kBytes;
    StoredSector form;
    if (Has(image, kSecond, kB5iSubchannel, sizeof kB5iSubchannel))
        form = kRawMode1PW;
    else if (HasHeader(image, kSecond, 0x00, 0x02, 0x01, 0x01) || HasHeader(image, kSecond, 0x00, 0x00, 0x01, 0x01))
        form = kRawMode1;
    else
        return false;
    const uint32_t gapBytes = pregap * form.size;
    AddSingleTrack(layout, SectorsAfter(image, gapBytes, form.size), form, gapBytes, false);
    return true;
}

bool ReadDmgLayout(ImageSource&, DiscLayout& layout)
{
    AddSingleTrack(layout, 0, kProbedSector, 0, true);
    return true;
}

}  // namespace DrvLib
