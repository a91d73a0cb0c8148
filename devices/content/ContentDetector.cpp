/*
 * Finds out what a track holds by probing sectors for signatures: first whether the medium counts
 * as empty, then ISO 9660 descriptors with their extensions, the UDF sequence and the tag in
 * sector 0. Detect runs the tests in that order; those that read through CachedRead share its
 * sectors, so ranges that overlap need not be read again. A KException from a test becomes
 * Detect's return code, while the one for a disc without tracks passes on to the caller.
 */
#include "devices/content/ContentDetector.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "devices/content/SectorRead.h"
#include "devices/content/SystemUseReader.h"
#include "devices/media/DiscReplies.h"
#include "devices/media/DiscStructure.h"
#include "devices/recorder/MMDevice.h"
#include "devices/recorder/SenseCode.h"
#include "formats/iso9660/ISOLayout.h"
#include "formats/udf/UDFLayout.h"
#include "foundation/KException.h"

namespace DrvLib {

using namespace ISOLayout;

namespace {

constexpr std::uint32_t kEmptyTestSectors = 32;
constexpr std::uint32_t kLastDescriptorOffset = 35;  // FindVolumeDescriptor: start + 16 .. start + 35
constexpr std::uint32_t kLastRockRidgeOffset = 36;   // HasRockRidge: start + 16 .. start + 36
// The last offset at which the sequence may begin; its other two sectors may then lie at 29 and
// 30.
constexpr std::uint32_t kLastUDFOffset = 28;

// Counter bytes 0-15 separated by blanks, with the letters of "blank sector"
// between the first twelve: what some drives return for unwritten sectors.
constexpr std::uint8_t kBlankSectorPattern[55] = {0x00, 0x20, 0x62, 0x20, 0x01, 0x20, 0x6C, 0x20, 0x02, 0x20, 0x61,
                                                  0x20, 0x03, 0x20, 0x6E, 0x20, 0x04, 0x20, 0x6B, 0x20, 0x05, 0x20,
                                                  0x20, 0x20, 0x06, 0x20, 0x73, 0x20, 0x07, 0x20, 0x65, 0x20, 0x08,
                                                  0x20, 0x63, 0x20, 0x09, 0x20, 0x74, 0x20, 0x0A, 0x20, 0x6F, 0x20,
                                                  0x0B, 0x20, 0x72, 0x20, 0x0C, 0x20, 0x0D, 0x20, 0x0E, 0x20, 0x0F};

constexpr char kTag[] = "QLNSDK";
// The closing null of kTag is left out of the comparison, as byte 6 of the sector is already a
// flag.
constexpr std::size_t kTagLength = 6;
constexpr std::size_t kTagEncrypted = 6;
constexpr std::size_t kTagCompressed = 7;

// The volume structure descriptor names the identifier by its first three
// letters (so "NSR" both NSR02 and NSR03).
bool Letters(const std::uint8_t* sector, const char* identifier)
{
    return std::memcmp(sector + offsetof(FileSys::UDFLib::VolumeStructureDescriptor, identifier), identifier, 3) == 0;
}

// The sense the multi-recorder device sets when its members hold different discs.
bool IsMembersDisagree(const SenseCode& sense)
{
    return (sense.key & 0x0F) == 0 && sense.asc == 0xFF && sense.ascq == 0x01;
}

// The constructor runs during static initialization, so linking this code is enough to install the
// detection.
struct Registration {
    Registration() { InstallTrackContentDetection(); }
};
const Registration registration;

}  // namespace

ContentDetector::ContentDetector(MMDevice* device) : device_(device) {}

bool ContentDetector::CachedRead(std::uint32_t sector, std::uint8_t* out)
{
    const auto hit = slots_.find(sector);
    if (hit != slots_.end()) {
        std::memcpy(out, cache_.data() + std::size_t(hit->second) * kSectorSize, kSectorSize);
        return true;
    }
    // Slots fill in order and are not given up again. Once 32 sectors are held, a further one is
    // read straight into out and not remembered.
    const bool full = cached_ >= kCacheSectors;
    std::uint8_t* target = full ? out : cache_.data() + std::size_t(cached_) * kSectorSize;
    if (!ReadDataSectors(*device_, sector, 1, target)) {
        const SenseCode sense(device_->GetSenseData());
        // Thrown rather than answered with false, since recorders holding different discs would
        // make any test result meaningless.
        if (IsMembersDisagree(sense))
            throw KException(SenseToErrorCode(sense));
        std::memset(out, 0, kSectorSize);
        return false;
    }
    if (!full) {
        std::memcpy(out, target, kSectorSize);
        // The slot counts as taken only after a good read; a failed one leaves it free for the
        // next sector, and the same sector is asked of the drive again next time.
        slots_[sector] = cached_++;
    }
    return true;
}

// Looks at the first sectors of the disc, not of the track. The two markers must be tested before
// the search for a nonzero byte, because both contain such bytes and would otherwise count as
// data. A sector that cannot be read makes the medium count as not empty.
bool ContentDetector::IsEmptyMedium()
{
    std::uint8_t sector[kSectorSize];
    for (std::uint32_t i = 0; i < kEmptyTestSectors; ++i) {
        if (!CachedRead(i, sector))
            return false;
        if (NamesEmptyMedium(sector))
            return true;
        if (std::memcmp(sector, kBlankSectorPattern, sizeof kBlankSectorPattern) == 0)
            return true;
        if (std::any_of(sector, sector + kSectorSize, [](std::uint8_t b) { return b != 0; }))
            return false;
    }
    return true;
}

bool ContentDetector::FindVolumeDescriptor(std::uint32_t start, std::uint8_t type)
{
    std::uint8_t sector[kSectorSize];
    for (std::uint32_t i = kFirstDescriptor; i <= kLastDescriptorOffset; ++i) {
        // Ends the search before start + i would wrap round to the beginning of the disc.
        if (start > UINT32_MAX - i)
            break;
        if (CachedRead(start + i, sector) && IsVolumeDescriptor(sector) && sector[kDescType] == type)
            return true;
    }
    return false;
}

// Steps through the sectors until the three identifiers follow each other. With ISO descriptors at
// offsets 16 and 17 and the sequence at 18 to 20, i goes 16, 17, 18 and the answer is true. Unlike
// in FindVolumeDescriptor, a failed read ends the search. The loop condition keeps all three reads
// of a round from wrapping.
bool ContentDetector::HasUDF(std::uint32_t start)
{
    std::uint8_t sector[kSectorSize];
    std::uint32_t i = kFirstDescriptor;
    while (i <= kLastUDFOffset && start <= UINT32_MAX - (i + 2)) {
        if (!CachedRead(start + i, sector))
            return false;
        if (!Letters(sector, FileSys::UDFLib::kBeginningExtendedArea)) {
            ++i;
            continue;
        }
        if (!CachedRead(start + i + 1, sector))
            return false;
        if (!Letters(sector, FileSys::UDFLib::kNsr02)) {
            // Both sectors read count as used up: a beginning at 16 without NSR at 17 resumes the
            // search at 18.
            i += 2;
            continue;
        }
        if (!CachedRead(start + i + 2, sector))
            return false;
        if (Letters(sector, FileSys::UDFLib::kTerminatingExtendedArea))
            return true;
        i += 3;
    }
    return false;
}

bool ContentDetector::HasRockRidge(std::uint32_t start)
{
    std::uint8_t sector[kSectorSize];
    for (std::uint32_t i = kFirstDescriptor; i <= kLastRockRidgeOffset && start <= UINT32_MAX - i; ++i) {
        // Reads past the cache; a sector that fails is skipped.
        if (!ReadDataSectors(*device_, start + i, 1, sector))
            continue;
        if (!IsVolumeDescriptor(sector) || sector[kDescType] != kPrimaryDescriptor)
            continue;
        // The root's own record ("."): the first record of its extent.
        const DirectoryRecord root(sector + kDescRootRecord, kRootRecordSize, 0);
        // The first primary descriptor decides: from here on the method returns, whatever it
        // finds.
        if (!root.IsValid())
            return false;
        std::vector<std::uint8_t> area;
        // The root record inside the descriptor has a fixed size without room for system use
        // fields, so they are read from the directory itself.
        SystemUseReader reader(device_);
        return reader.ReadSystemUseArea(root.Extent(), 0, area) &&
               SystemUseReader::AnnouncesRockRidge(area.data(), area.size());
    }
    return false;
}

void ContentDetector::ReadSectorZeroTag(bool* compressed, bool* encrypted)
{
    if (compressed == nullptr || encrypted == nullptr)
        throw KException(Result::GeneralError);
    *compressed = false;
    *encrypted = false;
    std::uint8_t sector[kSectorSize];
    if (CachedRead(0, sector))
        ParseSectorZeroTag(sector, compressed, encrypted);
}

// Clears both flags first, so they are false on a mismatch. Each flag stands alone: "QLNSDKe"
// followed by a zero byte means encrypted but not compressed.
bool ParseSectorZeroTag(const std::uint8_t* sector, bool* compressed, bool* encrypted)
{
    *compressed = false;
    *encrypted = false;
    if (std::memcmp(sector, kTag, kTagLength) != 0)
        return false;
    *encrypted = sector[kTagEncrypted] == 'e';
    *compressed = sector[kTagCompressed] == 'c';
    return true;
}

int ContentDetector::Detect(int track, TrackContent& out)
{
    out = TrackContent();
    if (device_ == nullptr)
        return 0;
    const int last = GetLastTrackNumber(*device_);
    if (last == 0)
        throw KException(Result::InvalidSessionNumber);
    if (track < 0 || track > last) {
        out.kind = kContentEmpty;
        return 0;
    }
    // Replaced after the range check, so that 0 passes it as a valid request.
    if (track == 0)
        track = last;
    TrackInformation info;
    if (!ReadTrackInformationOrTOC(*device_, static_cast<std::uint32_t>(track), info.raw))
        return LastSenseResult(*device_);
    const std::uint32_t start = info.Start();

    try {
        if (IsEmptyMedium()) {
            out.kind = kContentEmpty;
            return 0;
        }
        const bool iso = FindVolumeDescriptor(start, kPrimaryDescriptor);
        // The extras are looked for only beside a primary descriptor, whereas UDF is tested in
        // either case, as a disc may carry both.
        if (iso) {
            out.joliet = FindVolumeDescriptor(start, kSupplementaryDescriptor);
            out.boot = FindVolumeDescriptor(start, kBootRecord);
            out.rockRidge = HasRockRidge(start);
        }
        out.kind = CombineContentKind(iso, HasUDF(start));
        ReadSectorZeroTag(&out.compressed, &out.encrypted);
    } catch (const KException& e) {
        // out may be partly filled here: joliet can be set already while kind still has its
        // initial value.
        return e.GetCode();
    }
    return 0;
}

int DetectTrackContent(MMDevice* device, int track, TrackContent& out)
{
    // A new detector for each call starts with an empty cache, so sectors of a disc since replaced
    // cannot answer. The object holds 64 KiB of cache on the stack.
    ContentDetector detector(device);
    return detector.Detect(track, out);
}

void DetectTrackFileSystems(MMDevice& device, TrackInfo& track)
{
    TrackContent content;
    try {
        if (DetectTrackContent(&device, track.trackNumber, content) == 0)
            track.fileSystems = FileSystemFlagsOf(content);
    } catch (const KException&) {
        // The flags keep the caller's value.
    }
}

void InstallTrackContentDetection() { SetTrackContentDetector(&DetectTrackFileSystems); }

}  // namespace DrvLib
