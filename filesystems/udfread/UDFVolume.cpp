#include "filesystems/udfread/UDFVolume.h"

#include <algorithm>
#include <cstring>
#include <set>

#include "devices/media/DiscReplies.h"
#include "devices/media/DiscStructure.h"
#include "devices/recorder/MMDevice.h"
#include "devices/recorder/SenseCode.h"
#include "filesystems/udf/UDFLayout.h"
#include "filesystems/udf/UDFPrimitives.h"
#include "filesystems/udfread/UDFDescriptors.h"
#include "foundation/ByteOrder.h"
#include "foundation/KException.h"
#include "foundation/KLogger.h"
#include "foundation/ResultCode.h"

namespace FileSys::UDFLib {

namespace {

constexpr std::uint32_t kSector = 2048;
constexpr std::uint32_t kRequestSectors = 32;              // 64 KB a READ (10)
constexpr std::uint64_t kMaxDescriptorBytes = 0x2000000;   // 32 MB
constexpr std::uint64_t kMaxVolumeDescriptorSectors = 64;  // one descriptor of a sequence
constexpr std::uint32_t kMaxPartitionMaps = 64;
constexpr std::uint64_t kFourGiB = std::uint64_t{1} << 32;

std::uint64_t SectorsOf(std::uint64_t bytes) { return (bytes + kSector - 1) / kSector; }

std::uint16_t TagOf(const DescriptorBytes& d) { return LoadLE16(d.data()); }
std::uint32_t SequenceNumber(const DescriptorBytes& d) { return LoadLE32(d.data() + 16); }

// Two descriptors are the same when identifier and length agree, and the
// tag's version, reserved byte and serial number and every byte from 16 on.
bool Same(const DescriptorBytes& a, const DescriptorBytes& b)
{
    if (a.size() != b.size() || TagOf(a) != TagOf(b))
        return false;
    for (int i : {2, 3, 5, 6, 7})
        if (a[i] != b[i])
            return false;
    return std::equal(a.begin() + 16, a.end(), b.begin() + 16);
}

bool RangeDiffers(const DescriptorBytes& a, const DescriptorBytes& b, std::size_t from, std::size_t to)
{
    return !std::equal(a.begin() + from, a.begin() + to, b.begin() + from);
}

// A type 2 partition map's identifier (at byte 5, 23 bytes).
bool MapNamed(const std::uint8_t* map, const char* name)
{
    const std::size_t n = std::strlen(name);
    return std::memcmp(map + 5, name, n) == 0 && (n == 23 || map[5 + n] == 0);
}

bool IsOverwritableCode(int code)
{
    return code == MediumType::kDVDRAM || code == MediumType::kDVDPlusRW || code == MediumType::kDVDPlusRWDL ||
           code == MediumType::kBDRE;
}

}  // namespace

std::uint64_t UDFEntry::InformationLength() const { return LoadUdf64(bytes.data() + 56); }

std::uint64_t UDFEntry::UniqueId() const { return LoadUdf64(bytes.data() + (extended ? 200 : 160)); }

std::uint64_t UDFEntry::ReadableSize() const { return std::min(size, InformationLength()); }

UDFVolume::UDFVolume(DrvLib::MMDevice& device, UDFReadBudget& budget) : device_(device), budget_(budget) {}

void UDFVolume::OpenTrack(int track)
{
    const int last = DrvLib::GetLastTrackNumber(device_);
    if (last == 0)
        throw KException(Result::InvalidSessionNumber);
    if (track == -1)
        track = last;
    if (track <= 0 || track > last)
        throw KException(Result::InvalidSessionNumber);
    DrvLib::TrackInformation info;
    if (!DrvLib::ReadTrackInformationOrTOC(device_, static_cast<std::uint32_t>(track), info.raw))
        throw KException(SenseToErrorCode(SenseCode(device_.GetSenseData())));
    trackStart_ = info.Start();
    const std::uint64_t end = info.LastRecordedValid() ? std::uint64_t{info.LastRecorded()} + 1
                                                       : std::uint64_t{trackStart_} + info.Size();
    trackEnd_ = static_cast<std::uint32_t>(std::min<std::uint64_t>(end, UINT32_MAX));
    mediumType_ = static_cast<std::uint8_t>(device_.GetMediumType().GetCode());
}

// ---------------------------------------------------------------------------
// Sectors

bool UDFVolume::ReadSector(std::uint32_t lba, std::uint8_t* out) { return ReadSectorRun(lba, 1, out) == 1; }

std::uint32_t UDFVolume::ReadSectorRun(std::uint32_t lba, std::uint32_t count, std::uint8_t* out)
{
    if (count == 0 || count > kRequestSectors || !budget_.TakeSectors(count))
        return 0;
    DrvLib::CommandBuffer buffer(out, count * kSector);
    if (device_.Read10(lba, static_cast<std::uint16_t>(count), &buffer) && buffer.transferred == count * kSector)
        return count;
    const SenseCode sense(device_.GetSenseData());
    const int code = SenseToErrorCode(sense);
    // The recorders of a multi-recorder set hold different discs.
    if ((sense.key & 0x0F) == 0 && sense.asc == 0xFF && sense.ascq == 0x01)
        throw KException(code);
    if (readError_ == 0)
        readError_ = code != Result::Success ? code : static_cast<int>(Result::ImportSessionError);
    return 0;
}

int UDFVolume::TakeReadError()
{
    const int code = readError_;
    readError_ = 0;
    return code;
}

// ---------------------------------------------------------------------------
// Address translation

bool UDFVolume::Translate(std::uint16_t partition, std::uint32_t block, std::uint32_t* lba, std::uint32_t* run) const
{
    if (partition == kAbsoluteAddress) {
        if (trackEnd_ == 0 || block > trackEnd_ - 1)
            return false;
        *lba = block;
        *run = trackEnd_ - block;
        return true;
    }
    if (partition >= partitions_.size())
        return false;
    const UDFPartition& p = partitions_[partition];
    if (block >= p.lengthInBlocks)
        return false;
    std::uint32_t left = p.lengthInBlocks - block;
    switch (p.kind) {
    case PartitionKind::kVirtual: {
        if (block >= p.vat.size() || p.vat[block] == 0xFFFFFFFF)
            return false;
        std::uint32_t ignored = 0;
        if (!Translate(p.partner, p.vat[block], lba, &ignored))
            return false;
        *run = 1;
        return true;
    }
    case PartitionKind::kMetadata:
        return TranslateMetadata(p, block, lba, run);
    case PartitionKind::kPhysical:
        if (std::uint64_t{p.start} + block > UINT32_MAX)
            return false;
        *lba = p.start + block;
        *run = left;
        return true;
    case PartitionKind::kSparable: {
        const std::uint32_t offset = block % p.packetLength;
        const std::uint32_t q = block - offset;
        auto it = std::lower_bound(p.sparing.begin(), p.sparing.end(), q,
                                   [](const auto& entry, std::uint32_t v) { return entry.first < v; });
        if (it != p.sparing.end() && it->first == q) {
            if (std::uint64_t{it->second} + offset > UINT32_MAX)
                return false;
            *lba = it->second + offset;
            *run = std::min(left, p.packetLength - offset);
            return true;
        }
        if (std::uint64_t{p.start} + block > UINT32_MAX)
            return false;
        *lba = p.start + block;
        if (it != p.sparing.end() && it->first < 0xFFFFFFF0)
            left = std::min(left, it->first > block ? it->first - block : 1);
        *run = left;
        return true;
    }
    }
    return false;
}

bool UDFVolume::TranslateMetadata(const UDFPartition& p, std::uint32_t block, std::uint32_t* lba,
                                  std::uint32_t* run) const
{
    const std::uint64_t at = std::uint64_t{block};
    // The extent holding the block: the last one starting at or before it.
    auto it = std::upper_bound(p.metadataStarts.begin(), p.metadataStarts.end(), at);
    if (it == p.metadataStarts.begin())
        return false;
    const std::size_t i = static_cast<std::size_t>(it - p.metadataStarts.begin()) - 1;
    const RecordedExtent& e = p.metadataExtents[i];
    const std::uint64_t offset = at - p.metadataStarts[i];
    const std::uint64_t blocks = e.Span() / kSector;
    // Extents not recorded hold nothing to read; an extent on another
    // partition than the partner is not this volume's.
    if (offset >= blocks || e.Type() != 0 || e.partition != p.partner)
        return false;
    if (std::uint64_t{e.block} + offset > UINT32_MAX)
        return false;
    std::uint32_t partnerRun = 0;
    if (!Translate(p.partner, static_cast<std::uint32_t>(e.block + offset), lba, &partnerRun))
        return false;
    const std::uint64_t left = std::min<std::uint64_t>(p.lengthInBlocks - block, blocks - offset);
    *run = static_cast<std::uint32_t>(std::min<std::uint64_t>(left, partnerRun));
    return true;
}

std::uint32_t UDFVolume::ReadBlocks(std::uint16_t partition, std::uint32_t block, std::uint32_t count,
                                    std::uint8_t* out)
{
    std::uint32_t done = 0;
    while (done < count) {
        if (std::uint64_t{block} + done > UINT32_MAX)
            break;
        const std::uint32_t at = block + done;
        std::uint32_t lba = 0, run = 0;
        if (!Translate(partition, at, &lba, &run) || run == 0)
            break;
        const std::uint32_t n = std::min({run, count - done, kRequestSectors});
        if (ReadSectorRun(lba, n, out + std::size_t{done} * kSector) == n) {
            done += n;
            continue;
        }
        // A metadata partition whose mirror is usable reads on from the other copy.
        if (partition != kAbsoluteAddress && partition < partitions_.size()) {
            UDFPartition& p = partitions_[partition];
            if (p.kind == PartitionKind::kMetadata && !p.otherExtents.empty() && !p.mirrorSwitched) {
                std::swap(p.metadataExtents, p.otherExtents);
                std::swap(p.metadataStarts, p.otherStarts);
                p.mirrorSwitched = true;
                continue;
            }
        }
        break;
    }
    return done;
}

bool UDFVolume::ReadDescriptor(std::uint16_t partition, std::uint32_t block, std::uint64_t maxSectors,
                               DescriptorBytes& out)
{
    out.assign(kSector, 0);
    if (ReadBlocks(partition, block, 1, out.data()) != 1)
        return false;
    const std::optional<std::uint64_t> length = DescriptorLength(out.data(), kSector);
    if (!length || *length < 16 || *length > maxSectors * kSector || *length > kMaxDescriptorBytes)
        return false;
    const std::uint64_t sectors = SectorsOf(*length);
    if (sectors > 1) {
        if (std::uint64_t{block} + sectors - 1 > UINT32_MAX || !budget_.AllowTable(*length))
            return false;
        out.resize(sectors * kSector);
        const auto rest = static_cast<std::uint32_t>(sectors - 1);
        if (ReadBlocks(partition, block + 1, rest, out.data() + kSector) != rest)
            return false;
    }
    out.resize(*length);
    return TagPasses(out.data(), out.size(), block);
}

// ---------------------------------------------------------------------------
// Anchors and volume descriptor sequences

bool UDFVolume::ReadAnchors()
{
    if (trackEnd_ <= trackStart_)
        return false;
    const std::uint32_t lastLba = trackEnd_ - 1;
    std::vector<std::uint32_t> candidates;
    if (lastLba >= 256)
        candidates.push_back(lastLba - 256);
    if (lastLba >= std::uint64_t{trackStart_} + 256) {
        if (!IsOverwritableCode(mediumType_))
            candidates.push_back(lastLba);
        candidates.push_back(trackStart_ + 256);
    }
    int found = 0;
    for (std::uint32_t c : candidates) {
        DescriptorBytes d;
        if (!ReadDescriptor(kAbsoluteAddress, c, 1, d) || TagOf(d) != kTagAnchor)
            continue;
        ++found;
        if (anchor_.empty() || RangeDiffers(anchor_, d, 16, 32))
            anchor_ = d;
    }
    return found > 0;
}

bool UDFVolume::ReadSequence(std::uint32_t length, std::uint32_t location, DescriptorSet& set)
{
    std::uint64_t consumed = 0;
    std::uint64_t at = location;
    while (consumed < length) {
        if (!budget_.TakeChainStep() || at >= trackEnd_)
            return false;
        const auto lba = static_cast<std::uint32_t>(at);
        const std::uint64_t left = std::min(SectorsOf(length - consumed), kMaxVolumeDescriptorSectors);
        DescriptorBytes d(kSector);
        // An unreadable sector or one without a known descriptor is passed over.
        if (ReadBlocks(kAbsoluteAddress, lba, 1, d.data()) != 1 || !DescriptorLength(d.data(), kSector)) {
            ++at;
            consumed += kSector;
            continue;
        }
        // A known descriptor that does not pass the tag test spoils the sequence.
        if (!ReadDescriptor(kAbsoluteAddress, lba, left, d))
            return false;
        const std::uint16_t id = TagOf(d);
        if (id == kTagTerminating)
            break;
        if (id == kTagPointer) {
            length = LoadLE32(d.data() + 20);
            at = LoadLE32(d.data() + 24);
            consumed = 0;
            continue;
        }
        if (!Store(d, set))
            return false;
        const std::uint64_t sectors = SectorsOf(d.size());
        at += sectors;
        consumed += sectors * kSector;
    }
    return set.stored;
}

bool UDFVolume::Store(const DescriptorBytes& d, DescriptorSet& set)
{
    switch (TagOf(d)) {
    case kTagPrimaryVolume:
        if (set.primary.empty()) {
            set.primary = d;
        } else if (RangeDiffers(set.primary, d, 24, 56) || RangeDiffers(set.primary, d, 72, 264)) {
            if (SequenceNumber(d) >= SequenceNumber(set.primary))
                set.primary = d;
        } else if (SequenceNumber(d) != SequenceNumber(set.primary)) {
            set.primary = d;
        }
        break;
    case kTagImplementationUse:
        if (std::none_of(set.implementationUse.begin(), set.implementationUse.end(),
                         [&](const DescriptorBytes& e) { return !RangeDiffers(e, d, 16, 512); })) {
            if (set.implementationUse.size() >= kMaxPartitionMaps)
                return false;
            set.implementationUse.push_back(d);
        }
        break;
    case kTagPartition: {
        auto match = std::find_if(set.partitions.begin(), set.partitions.end(), [&](const DescriptorBytes& e) {
            return LoadLE16(e.data() + 22) == LoadLE16(d.data() + 22);
        });
        if (match == set.partitions.end()) {
            if (set.partitions.size() >= kMaxPartitionMaps)
                return false;
            set.partitions.push_back(d);
        } else if (!Same(*match, d)) {
            *match = d;
        }
        break;
    }
    case kTagLogicalVolume:
        if (set.logical.empty() || d.size() < 440 || set.logical.size() < 440) {
            if (set.logical.empty())
                set.logical = d;
        } else if (RangeDiffers(set.logical, d, 20, 212)) {
            set.logical = d;
        } else if (SequenceNumber(d) > SequenceNumber(set.logical) ||
                   (SequenceNumber(d) == SequenceNumber(set.logical) && !Same(set.logical, d))) {
            set.logical = d;
        }
        break;
    case kTagUnallocatedSpace:
        if (set.unallocated.empty() || SequenceNumber(d) > SequenceNumber(set.unallocated) ||
            (SequenceNumber(d) == SequenceNumber(set.unallocated) && !Same(set.unallocated, d)))
            set.unallocated = d;
        break;
    default:
        return false;
    }
    set.stored = true;
    return true;
}

bool UDFVolume::ReadVolumeStructures()
{
    if (!ReadAnchors())
        return false;
    DescriptorSet main, reserve;
    const bool mainRead = ReadSequence(LoadLE32(anchor_.data() + 16), LoadLE32(anchor_.data() + 20), main);
    const bool reserveRead =
            !budget_.IsSpent() && ReadSequence(LoadLE32(anchor_.data() + 24), LoadLE32(anchor_.data() + 28), reserve);
    if (!mainRead && !reserveRead)
        return false;
    set_ = main.stored && mainRead ? std::move(main) : std::move(reserve);
    return ReadPartitionMaps();
}

// ---------------------------------------------------------------------------
// Partition maps

bool UDFVolume::ReadPartitionMaps()
{
    const DescriptorBytes& lvd = set_.logical;
    if (lvd.size() < 440 || LoadLE32(lvd.data() + 212) != kSector)
        return false;
    const std::uint64_t tableEnd = std::min<std::uint64_t>(440 + std::uint64_t{LoadLE32(lvd.data() + 264)}, lvd.size());
    const std::uint32_t count = LoadLE32(lvd.data() + 268);
    if (count == 0 || count > kMaxPartitionMaps)
        return false;
    std::uint64_t at = 440;
    for (std::uint32_t i = 0; i < count; ++i) {
        if (at + 2 > tableEnd)
            return false;
        const std::uint8_t* m = lvd.data() + at;
        UDFPartition p;
        if (m[0] == 1 && m[1] == 6 && at + 6 <= tableEnd) {
            p.kind = PartitionKind::kPhysical;
            p.number = LoadLE16(m + 4);
        } else if (m[0] == 2 && m[1] == 64 && at + 64 <= tableEnd) {
            p.number = LoadLE16(m + 38);
            if (MapNamed(m, "*UDF Virtual Partition"))
                p.kind = PartitionKind::kVirtual;
            else if (MapNamed(m, "*UDF Sparable Partition"))
                p.kind = PartitionKind::kSparable;
            else if (MapNamed(m, "*UDF Metadata Partition"))
                p.kind = PartitionKind::kMetadata;
            else
                return false;
        } else {
            return false;
        }
        p.map.assign(m, m + m[1]);
        at += m[1];
        // Refused orders: a virtual map after a virtual or metadata one, a
        // sparable map after a virtual one, a metadata map after a virtual or
        // another metadata one.
        const bool afterVirtual = virtualMap_ != kAbsoluteAddress, afterMetadata = metadataMap_ != kAbsoluteAddress;
        if ((p.kind == PartitionKind::kVirtual && (afterVirtual || afterMetadata)) ||
            (p.kind == PartitionKind::kSparable && afterVirtual) ||
            (p.kind == PartitionKind::kMetadata && (afterVirtual || afterMetadata)))
            return false;
        if (p.kind == PartitionKind::kVirtual)
            virtualMap_ = static_cast<std::uint16_t>(i);
        if (p.kind == PartitionKind::kMetadata)
            metadataMap_ = static_cast<std::uint16_t>(i);

        const DescriptorBytes* pd = nullptr;
        for (const DescriptorBytes& d : set_.partitions)
            if (LoadLE16(d.data() + 22) == p.number)
                pd = &d;
        if (pd == nullptr && set_.partitions.size() == 1)
            pd = &set_.partitions.front();
        if (pd == nullptr)
            return false;
        p.start = LoadLE32(pd->data() + 188);
        p.descriptorLength = LoadLE32(pd->data() + 192);
        p.lengthInBlocks = p.descriptorLength;
        if (p.kind == PartitionKind::kSparable && !ReadSparingTable(p))
            return false;
        partitions_.push_back(std::move(p));
    }
    for (std::uint16_t i = 0; i < partitions_.size(); ++i)
        if ((partitions_[i].kind == PartitionKind::kVirtual || partitions_[i].kind == PartitionKind::kMetadata) &&
            !FindPartner(i))
            return false;
    return true;
}

bool UDFVolume::ReadSparingTable(UDFPartition& p)
{
    const std::uint8_t* m = p.map.data();
    p.packetLength = LoadLE16(m + 40);
    if (p.packetLength == 0)
        return false;
    p.sparingTableLocation = LoadLE32(m + 48);
    const std::uint64_t maxSectors = std::max<std::uint64_t>(1, SectorsOf(LoadLE32(m + 44)));
    DescriptorBytes table;
    if (!ReadDescriptor(kAbsoluteAddress, p.sparingTableLocation, maxSectors, table) ||
        TagOf(table) != kTagSparingTable)
        return false;
    const std::uint32_t entries = LoadLE16(table.data() + 48);
    for (std::uint32_t i = 0; i < entries; ++i) {
        const std::uint8_t* e = table.data() + 56 + std::size_t{i} * 8;
        p.sparing.emplace_back(LoadLE32(e), LoadLE32(e + 4));
    }
    std::stable_sort(p.sparing.begin(), p.sparing.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    return true;
}

bool UDFVolume::FindPartner(std::uint16_t index)
{
    UDFPartition& p = partitions_[index];
    int matches = 0;
    for (std::uint16_t i = 0; i < partitions_.size(); ++i) {
        if (i == index || partitions_[i].number != p.number)
            continue;
        const PartitionKind k = partitions_[i].kind;
        if (k != PartitionKind::kPhysical && !(k == PartitionKind::kSparable && p.kind == PartitionKind::kMetadata))
            return false;
        p.partner = i;
        ++matches;
    }
    if (matches != 1)
        return false;
    return p.kind == PartitionKind::kVirtual ? ReadVirtualAllocationTable(p) : ReadMetadataFiles(p);
}

bool UDFVolume::ReadVirtualAllocationTable(UDFPartition& v)
{
    const UDFPartition& partner = partitions_[v.partner];
    // The table's entry is the last sector of the track.
    if (trackEnd_ == 0 || trackEnd_ - 1 < partner.start)
        return false;
    UDFEntry entry;
    if (!ReadEntry(trackEnd_ - 1 - partner.start, v.partner, entry))
        return false;
    const std::uint8_t type = entry.FileType();
    if (type != 0 && type != 248)
        return false;
    const std::uint64_t size = entry.ReadableSize();
    // No more entries than the partner partition has blocks.
    const std::uint64_t largest = 152 + 0xFFFF + 4 * std::uint64_t{partner.lengthInBlocks} + 36;
    std::vector<std::uint8_t> data;
    if (size >= kFourGiB || size > largest || !ReadWholeData(entry, size, data))
        return false;
    std::uint64_t first = 0, end = data.size();
    if (type == 248) {
        if (data.size() < 152)
            return false;
        const std::uint16_t implementationUse = LoadLE16(data.data() + 2);
        if (implementationUse % 4 != 0 || data.size() < 152u + implementationUse)
            return false;
        first = 152u + implementationUse;
        vatHeader_.assign(data.begin(), data.begin() + 152);
    } else {
        if (data.size() < 36)
            return false;
        end = data.size() - 36;
    }
    if ((end - first) % 4 != 0)
        return false;
    v.vat.resize((end - first) / 4);
    for (std::size_t i = 0; i < v.vat.size(); ++i)
        v.vat[i] = LoadLE32(data.data() + first + i * 4);
    v.lengthInBlocks = static_cast<std::uint32_t>(v.vat.size());
    entry.bytes.shrink_to_fit();
    vatEntry_ = std::move(entry);
    return true;
}

bool UDFVolume::VatCounts(std::uint32_t* files, std::uint32_t* directories) const
{
    if (vatHeader_.size() < 152)
        return false;
    *files = LoadLE32(vatHeader_.data() + 136);
    *directories = LoadLE32(vatHeader_.data() + 140);
    return true;
}

namespace {

// The block each extent starts at, counting whole blocks per extent.
std::vector<std::uint64_t> ExtentStarts(const std::vector<RecordedExtent>& extents)
{
    std::vector<std::uint64_t> starts;
    std::uint64_t at = 0;
    for (const RecordedExtent& e : extents) {
        starts.push_back(at);
        at += e.Span() / kSector;
    }
    return starts;
}

}  // namespace

bool UDFVolume::ReadMetadataFiles(UDFPartition& m)
{
    const std::uint8_t* map = m.map.data();
    auto readFile = [&](std::uint32_t block, std::optional<UDFEntry>& out) {
        UDFEntry entry;
        if (ReadEntry(block, m.partner, entry))
            out = std::move(entry);
    };
    readFile(LoadLE32(map + 40), metadataFile_);
    readFile(LoadLE32(map + 44), metadataMirror_);
    readFile(LoadLE32(map + 48), metadataBitmap_);
    auto usable = [](const std::optional<UDFEntry>& e) {
        return e && !e->extents.empty() && e->ReadableSize() > 0 && e->ReadableSize() < kFourGiB &&
               (e->form == DataForm::kShort || e->form == DataForm::kLong);
    };
    const bool fileUsable = usable(metadataFile_), mirrorUsable = usable(metadataMirror_);
    if (!fileUsable && !mirrorUsable)
        return false;
    const UDFEntry& used = fileUsable ? *metadataFile_ : *metadataMirror_;
    // Short descriptors of the metadata files lie in the partner partition.
    auto extentsOf = [&](const UDFEntry& e) {
        std::vector<RecordedExtent> extents = e.extents;
        if (e.form == DataForm::kShort)
            for (RecordedExtent& x : extents)
                x.partition = m.partner;
        return extents;
    };
    m.metadataExtents = extentsOf(used);
    m.metadataStarts = ExtentStarts(m.metadataExtents);
    if (fileUsable && mirrorUsable) {
        m.otherExtents = extentsOf(*metadataMirror_);
        m.otherStarts = ExtentStarts(m.otherExtents);
    }
    m.lengthInBlocks = static_cast<std::uint32_t>(SectorsOf(used.ReadableSize()));
    return true;
}

// ---------------------------------------------------------------------------
// Entries and their data

bool UDFVolume::ReadEntry(std::uint32_t block, std::uint16_t partition, UDFEntry& entry)
{
    std::uint32_t lba = 0, run = 0;
    if (!Translate(partition, block, &lba, &run))
        return false;
    MarkMetadataBlock(partition, block);
    DescriptorBytes d(kSector);
    if (ReadBlocks(partition, block, 1, d.data()) != 1)
        return false;
    const std::uint16_t id = TagOf(d);
    if (id != kTagTerminalEntry && id != kTagFileEntry && id != kTagUnallocatedSpaceEntry &&
        id != kTagExtendedFileEntry)
        return false;
    const std::uint16_t strategy = LoadLE16(d.data() + 20);
    const std::optional<std::uint64_t> length = DescriptorLength(d.data(), kSector);
    if ((strategy != 4 && strategy != 4096) || !length || *length > kSector ||
        (id != kTagFileEntry && id != kTagExtendedFileEntry))
        return false;
    d.resize(*length);
    if (!TagPasses(d.data(), d.size(), block))
        return false;
    entry = UDFEntry();
    entry.extended = id == kTagExtendedFileEntry;
    entry.partition = partition;
    entry.block = block;
    entry.lba = lba;
    entry.bytes = std::move(d);
    return ReadAllocationDescriptors(entry);
}

bool UDFVolume::ReadAllocationDescriptors(UDFEntry& entry)
{
    const std::uint8_t* e = entry.bytes.data();
    const std::uint32_t head = entry.extended ? 216 : 176;
    const std::uint32_t eaLength = LoadLE32(e + (entry.extended ? 208 : 168));
    const std::uint32_t adLength = LoadLE32(e + (entry.extended ? 212 : 172));
    entry.dataOffset = head + eaLength;  // within the entry: its length was checked
    const std::uint8_t form = LoadLE16(e + 34) & 7;
    entry.extents.clear();
    entry.size = 0;
    if (form == 3) {
        entry.form = DataForm::kEmbedded;
        entry.size = adLength;
        return true;
    }
    if (form != 0 && form != 1) {
        entry.form = DataForm::kExtended;
        return true;
    }
    entry.form = form == 0 ? DataForm::kShort : DataForm::kLong;
    entry.size = entry.InformationLength();
    const std::uint32_t adSize = form == 0 ? 8 : 16;
    // The descriptors needed are those that reach the information length;
    // more would only describe space beyond the data.
    const std::uint64_t needed = entry.size;
    std::uint64_t covered = 0;
    std::vector<std::uint8_t> area(e + entry.dataOffset, e + entry.dataOffset + adLength);
    std::uint16_t areaPartition = entry.partition;
    std::set<std::pair<std::uint16_t, std::uint32_t>> visited;
    for (;;) {
        bool next = false;
        for (std::size_t at = 0; at + adSize <= area.size(); at += adSize) {
            RecordedExtent x;
            x.length = LoadLE32(area.data() + at);
            x.block = LoadLE32(area.data() + at + 4);
            x.partition = form == 0 ? entry.partition : LoadLE16(area.data() + at + 8);
            if (x.Bytes() == 0)
                break;
            if (!budget_.TakeAllocationDescriptor())
                return false;
            if (x.Type() == 3) {
                // The next extent of allocation descriptors (ECMA-167 4/14.5).
                const std::uint16_t p = form == 0 ? areaPartition : x.partition;
                if (!visited.emplace(p, x.block).second || !budget_.TakeChainStep())
                    return false;
                DescriptorBytes aed;
                if (!ReadDescriptor(p, x.block, 1, aed) || TagOf(aed) != kTagAllocationExtent)
                    return false;
                const std::uint32_t length =
                        std::min<std::uint32_t>(LoadLE32(aed.data() + 20), static_cast<std::uint32_t>(aed.size() - 24));
                area.assign(aed.begin() + 24, aed.begin() + 24 + length);
                areaPartition = p;
                next = true;
                break;
            }
            entry.extents.push_back(x);
            covered += x.Span();
            if (covered >= needed)
                return true;
        }
        if (!next)
            return true;
    }
}

bool UDFVolume::ReadData(const UDFEntry& entry, std::uint64_t offset, std::uint64_t length,
                         std::vector<std::uint8_t>& out)
{
    out.clear();
    const std::uint64_t size = entry.ReadableSize();
    if (offset >= size)
        return true;
    length = std::min(length, size - offset);
    if (!budget_.AllowTable(length))
        return false;
    if (entry.form == DataForm::kEmbedded) {
        const std::uint64_t available = entry.bytes.size() - entry.dataOffset;
        if (offset + length > available)
            return false;
        out.assign(entry.bytes.begin() + static_cast<std::ptrdiff_t>(entry.dataOffset + offset),
                   entry.bytes.begin() + static_cast<std::ptrdiff_t>(entry.dataOffset + offset + length));
        return true;
    }
    out.reserve(length);
    std::vector<std::uint8_t> blocks;
    std::uint64_t extentStart = 0;
    const std::uint64_t end = offset + length;
    for (const RecordedExtent& e : entry.extents) {
        const std::uint64_t extentEnd = extentStart + e.Span();
        if (extentEnd > offset && extentStart < end) {
            const std::uint64_t from = std::max(offset, extentStart) - extentStart;
            const std::uint64_t to = std::min(end, extentEnd) - extentStart;
            if (e.Type() != 0) {
                out.insert(out.end(), to - from, 0);  // allocated or not, nothing is recorded
            } else {
                const std::uint64_t firstBlock = from / kSector, lastBlock = (to - 1) / kSector;
                const auto count = static_cast<std::uint32_t>(lastBlock - firstBlock + 1);
                if (std::uint64_t{e.block} + lastBlock > UINT32_MAX)
                    return false;
                blocks.resize(std::size_t{count} * kSector);
                if (ReadBlocks(e.partition, static_cast<std::uint32_t>(e.block + firstBlock), count, blocks.data()) !=
                    count)
                    return false;
                const std::uint64_t skip = from - firstBlock * kSector;
                out.insert(out.end(), blocks.begin() + static_cast<std::ptrdiff_t>(skip),
                           blocks.begin() + static_cast<std::ptrdiff_t>(skip + (to - from)));
            }
        }
        extentStart = extentEnd;
        if (extentStart >= end)
            break;
    }
    return out.size() == length;
}

bool UDFVolume::ReadWholeData(const UDFEntry& entry, std::uint64_t maxBytes, std::vector<std::uint8_t>& out)
{
    const std::uint64_t size = entry.ReadableSize();
    return size <= maxBytes && ReadData(entry, 0, size, out);
}

void UDFVolume::MarkMetadataBlock(std::uint16_t partition, std::uint32_t block)
{
    if (partition != metadataMap_ || metadataMap_ == kAbsoluteAddress || block >= partitions_[partition].lengthInBlocks)
        return;
    const std::size_t word = block / 32;
    if (metadataFreeBits_.size() <= word)
        metadataFreeBits_.resize(word + 1, 0xFFFFFFFF);
    metadataFreeBits_[word] &= ~(std::uint32_t{1} << (block % 32));
}

// ---------------------------------------------------------------------------
// Integrity sequence

void UDFVolume::ReadIntegritySequence()
{
    const DescriptorBytes& lvd = set_.logical;
    std::uint64_t length = LoadLE32(lvd.data() + 432);
    std::uint64_t at = LoadLE32(lvd.data() + 436);
    std::uint64_t consumed = 0;
    std::set<std::uint64_t> visited;
    while (consumed < length && at < trackEnd_) {
        if (!visited.insert(at).second || !budget_.TakeChainStep())
            return;
        DescriptorBytes d;
        const std::uint64_t left = std::min(SectorsOf(length - consumed), kMaxVolumeDescriptorSectors);
        if (!ReadDescriptor(kAbsoluteAddress, static_cast<std::uint32_t>(at), left, d) || TagOf(d) != kTagIntegrity)
            return;
        integrity_ = d;
        const std::uint32_t nextLength = LoadLE32(d.data() + 32);
        if (nextLength != 0) {
            length = nextLength;
            at = LoadLE32(d.data() + 36);
            consumed = 0;
            continue;
        }
        // Later descriptors of the same extent record later states.
        const std::uint64_t sectors = SectorsOf(d.size());
        at += sectors;
        consumed += sectors * kSector;
    }
}

}  // namespace FileSys::UDFLib
