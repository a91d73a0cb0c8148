/*
 * Reads the UDF structures of one track of an optical disc, from its anchors through the partition
 * maps to the data of file entries. OpenTrack sets the sector range that the other methods rely
 * on, so it comes first; ReadVolumeStructures then picks an anchor, takes one of two descriptor
 * sequences and builds partitions_ from it. Blocks are addressed by partition and number:
 * ReadBlocks has Translate turn them into sector addresses and fetches them with ReadSectorRun.
 * Virtual and metadata partitions are loaded through their partner partition with ReadEntry, so
 * all maps are collected before any partner is looked for. Reads and chain walks draw on one
 * budget, and the first device error is held until TakeReadError fetches it.
 */
#include "filesystems/udfread/UDFVolume.h"

#include <algorithm>
#include <cstring>
#include <set>

#include "devices/media/DiscReplies.h"
#include "devices/media/DiscStructure.h"
#include "devices/recorder/MMDevice.h"
#include "devices/recorder/SenseCode.h"
#include "formats/udf/UDFDescriptors.h"
#include "formats/udf/UDFLayout.h"
#include "foundation/KException.h"
#include "foundation/KLogger.h"
#include "foundation/ResultCode.h"

namespace FileSys::UDFLib {

namespace {

constexpr std::uint32_t kRequestSectors = 32;              // 64 KB a READ (10)
constexpr std::uint64_t kMaxDescriptorBytes = 0x2000000;   // 32 MB
constexpr std::uint64_t kMaxVolumeDescriptorSectors = 64;  // one descriptor of a sequence
// Also caps the partition and implementation use descriptors that Store keeps from one sequence.
constexpr std::uint32_t kMaxPartitionMaps = 64;

// Rounds up, so with 2048-byte sectors 2048 bytes take one sector, 2049 take two and 0 take none.
std::uint64_t SectorsOf(std::uint64_t bytes) { return (bytes + kSector - 1) / kSector; }

std::uint16_t TagOf(const DescriptorBytes& d) { return TagIdentifier(d.data()); }
// Of a volume descriptor (its bytes hold at least the head).
std::uint32_t SequenceNumber(const DescriptorBytes& d)
{
    return GetRecord<VolumeDescriptorHead>(d)->sequenceNumber.Get();
}

// Two descriptors are the same when identifier and length agree, and the
// tag's version, reserved byte and serial number and every byte behind the
// tag.
bool Same(const DescriptorBytes& a, const DescriptorBytes& b)
{
    if (a.size() != b.size() || TagOf(a) != TagOf(b))
        return false;
    const DescriptorTag ta = *GetRecord<DescriptorTag>(a), tb = *GetRecord<DescriptorTag>(b);
    if (ta.version.Get() != tb.version.Get() || ta.reserved != tb.reserved ||
        ta.serialNumber.Get() != tb.serialNumber.Get())
        return false;
    return std::equal(a.begin() + sizeof(DescriptorTag), a.end(), b.begin() + sizeof(DescriptorTag));
}

// The partition number of a partition descriptor.
std::uint16_t PartitionNumber(const DescriptorBytes& d) { return GetRecord<PartitionDescriptor>(d)->number.Get(); }

// Compares the half-open byte range from `from` up to `to`. No sizes are tested here, so both
// descriptors must hold at least `to` bytes.
bool RangeDiffers(const DescriptorBytes& a, const DescriptorBytes& b, std::size_t from, std::size_t to)
{
    return !std::equal(a.begin() + from, a.begin() + to, b.begin() + from);
}

// ReadAnchors does not try the last sector of the track as an anchor on these media.
bool IsOverwritableCode(int code)
{
    return code == MediumType::kDVDRAM || code == MediumType::kDVDPlusRW || code == MediumType::kDVDPlusRWDL ||
           code == MediumType::kBDRE;
}

}  // namespace

// An entry of the kExtended form has size 0, so it reads as empty whatever its information length
// says.
std::uint64_t UDFEntry::ReadableSize() const { return std::min(size, InformationLength()); }

UDFVolume::UDFVolume(DrvLib::MMDevice& device, UDFReadBudget& budget) : device_(device), budget_(budget) {}

// A track of -1 stands for the last one; any other number outside 1 to last throws. trackEnd_
// stays exclusive from here on: it is the first address behind the readable range.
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
    // The last recorded address is inclusive, so 999 gives an end of 1000. The sum is made in 64
    // bits and then capped, because in 32 bits an address at the top of the range would wrap to a
    // tiny end.
    const std::uint64_t end = info.LastRecordedValid() ? std::uint64_t{info.LastRecorded()} + 1
                                                       : std::uint64_t{trackStart_} + info.Size();
    trackEnd_ = static_cast<std::uint32_t>(std::min<std::uint64_t>(end, UINT32_MAX));
    mediumType_ = static_cast<std::uint8_t>(device_.GetMediumType().GetCode());
}

// ---------------------------------------------------------------------------
// Sectors

bool UDFVolume::ReadSector(std::uint32_t lba, std::uint8_t* out) { return ReadSectorRun(lba, 1, out) == 1; }

// All or nothing: the result is count or 0, never a part. The budget is charged before the command
// goes out, so a failing read costs as much as a good one. The caller's buffer must hold count
// sectors.
std::uint32_t UDFVolume::ReadSectorRun(std::uint32_t lba, std::uint32_t count, std::uint8_t* out)
{
    if (count == 0 || count > kRequestSectors || !budget_.TakeSectors(count))
        return 0;
    DrvLib::CommandBuffer buffer(out, count * kSector);
    // A command that succeeds but transfers fewer bytes counts as a failure, since callers take
    // the whole buffer as filled.
    if (device_.Read10(lba, static_cast<std::uint16_t>(count), &buffer) && buffer.transferred == count * kSector)
        return count;
    const SenseCode sense(device_.GetSenseData());
    const int code = SenseToErrorCode(sense);
    // The recorders of a multi-recorder set hold different discs.
    if ((sense.key & 0x0F) == 0 && sense.asc == 0xFF && sense.ascq == 0x01)
        throw KException(code);
    // Only the first error is kept, as later ones are often its consequences. Sense data that maps
    // to Success, as a short transfer may leave, is stored as ImportSessionError, because 0 in
    // readError_ means that no read failed.
    if (readError_ == 0)
        readError_ = code != Result::Success ? code : static_cast<int>(Result::ImportSessionError);
    return 0;
}

// Fetching the code clears it, so the next failure can be recorded. A read refused by the budget
// or by Translate never reaches the device and leaves no code here.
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
    // With kAbsoluteAddress the block already is a sector address and only the track end limits
    // it. On success *run is at least 1 and tells how many blocks from this one on lie in
    // consecutive sectors: with trackEnd_ 1000, block 990 gives a run of 10.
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
        // The table holds, for each virtual block, the block in the partner partition where it now
        // lies. Blocks behind the table or marked unused have no address.
        if (block >= p.vat.size() || p.vat[block] == kVatUnused)
            return false;
        // The partner's run is dropped, because the next virtual block may lie anywhere. The
        // recursion goes one step deep, as FindPartner admits only a physical partner for a
        // virtual partition.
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
        // Sparing works on whole packets, so the search uses the packet's first block. With a
        // packet length of 32, block 70 has offset 6 in the packet at 64. ReadSparingTable sorted
        // the entries, which lower_bound needs.
        const std::uint32_t offset = block % p.packetLength;
        const std::uint32_t q = block - offset;
        auto it = std::lower_bound(p.sparing.begin(), p.sparing.end(), q,
                                   [](const auto& entry, std::uint32_t v) { return entry.first < v; });
        if (it != p.sparing.end() && it->first == q) {
            // The mapped location is a sector address of its own, so p.start is not added. The run
            // ends with the packet, since the following one may not be moved.
            if (std::uint64_t{it->second} + offset > UINT32_MAX)
                return false;
            *lba = it->second + offset;
            *run = std::min(left, p.packetLength - offset);
            return true;
        }
        if (std::uint64_t{p.start} + block > UINT32_MAX)
            return false;
        *lba = p.start + block;
        // The entry found is the first one behind this packet, and the run has to stop before it:
        // for block 70 and an entry at 128 at most 58 blocks. An entry that is not at a packet
        // boundary can start at or before the block, and then one block at a time is read.
        if (it != p.sparing.end() && it->first < kSparingFirstUnmapped)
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
    // The starts begin at 0, so this happens only when there are no extents.
    if (it == p.metadataStarts.begin())
        return false;
    // With extents of 10 and 20 blocks the starts are 0 and 10; block 12 lies in the extent with
    // index 1 at offset 2. An extent shorter than one block has the same start as its successor,
    // and upper_bound then leads to the successor.
    const std::size_t i = static_cast<std::size_t>(it - p.metadataStarts.begin()) - 1;
    const RecordedExtent& e = p.metadataExtents[i];
    const std::uint64_t offset = at - p.metadataStarts[i];
    // Counts whole blocks only, as ExtentStarts does; the two must agree or the offsets would be
    // wrong.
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
    // The run is the smallest of what is left in the partition, what is left in this extent and
    // what the partner can give in one piece, which is less where a spared packet interrupts it.
    const std::uint64_t left = std::min<std::uint64_t>(p.lengthInBlocks - block, blocks - offset);
    *run = static_cast<std::uint32_t>(std::min<std::uint64_t>(left, partnerRun));
    return true;
}

// Splits a request into runs of consecutive sectors of at most kRequestSectors each. The result
// counts the blocks read from the front; anything below count means failure at that block, and
// callers compare the two.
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
            // `done` is unchanged, so the failed block itself is translated again through the
            // other copy. Extents and starts are swapped together because TranslateMetadata uses
            // one index for both. The switch holds for later reads too, and mirrorSwitched allows
            // it once, or two bad copies would be swapped forever.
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

// Reads one sector first to learn the length and only then the rest, so the length is held against
// maxSectors, kMaxDescriptorBytes and the budget before more memory is taken. On false, `out` may
// hold unchecked bytes.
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
        // ReadBlocks writes whole sectors, so the buffer is sized in sectors here and cut to the
        // descriptor's own length afterwards.
        out.resize(sectors * kSector);
        const auto rest = static_cast<std::uint32_t>(sectors - 1);
        if (ReadBlocks(partition, block + 1, rest, out.data() + kSector) != rest)
            return false;
    }
    // Callers work out the next descriptor's position from this size and Same compares it, so it
    // must be the exact length. The tag test gets the block number within the partition, not the
    // translated sector address.
    out.resize(*length);
    return TagPasses(out.data(), out.size(), block);
}

// ---------------------------------------------------------------------------
// Anchors and volume descriptor sequences

bool UDFVolume::ReadAnchors()
{
    // An empty range has no last sector, and trackEnd_ - 1 below would wrap for an end of 0.
    if (trackEnd_ <= trackStart_)
        return false;
    const std::uint32_t lastLba = trackEnd_ - 1;
    std::vector<std::uint32_t> candidates;
    if (lastLba >= kAnchorSector)
        candidates.push_back(lastLba - kAnchorSector);
    // Only a track that reaches kAnchorSector sectors past its start gets these two candidates; a
    // shorter one is left with at most the first.
    if (lastLba >= std::uint64_t{trackStart_} + kAnchorSector) {
        if (!IsOverwritableCode(mediumType_))
            candidates.push_back(lastLba);
        candidates.push_back(trackStart_ + kAnchorSector);
    }
    int found = 0;
    for (std::uint32_t c : candidates) {
        DescriptorBytes d;
        if (!ReadDescriptor(kAbsoluteAddress, c, 1, d) || TagOf(d) != kTagAnchor)
            continue;
        ++found;
        // A later anchor replaces the kept one when its sequence extents differ, so in the end
        // anchor_ holds the extents of the last candidate that passed. The order of the candidates
        // is therefore a ranking, with the track start last.
        if (anchor_.empty() || RangeDiffers(anchor_, d, offsetof(AnchorVolumeDescriptorPointer, mainSequence),
                                            offsetof(AnchorVolumeDescriptorPointer, reserved)))
            anchor_ = d;
    }
    return found > 0;
}

bool UDFVolume::ReadSequence(std::uint32_t length, std::uint32_t location, DescriptorSet& set)
{
    // Length and consumed count bytes while `at` counts sectors. Consumed grows by whole sectors,
    // so an extent of 5000 bytes is walked at 0, 2048 and 4096.
    std::uint64_t consumed = 0;
    std::uint64_t at = location;
    while (consumed < length) {
        // The chain step bounds the walk: pointer descriptors that lead back to an earlier extent
        // would otherwise keep it going without end. Leaving the track fails the sequence, even if
        // descriptors were already stored.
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
            // The rest of the current extent is not read; length, position and count start afresh
            // for the next one.
            const VolumeDescriptorPointer pointer = *GetRecord<VolumeDescriptorPointer>(d);
            length = pointer.nextSequence.length.Get();
            at = pointer.nextSequence.location.Get();
            consumed = 0;
            continue;
        }
        if (!Store(d, set))
            return false;
        const std::uint64_t sectors = SectorsOf(d.size());
        at += sectors;
        consumed += sectors * kSector;
    }
    // A sequence that ends without any stored descriptor counts as a failure, so the caller can
    // turn to the reserve.
    return set.stored;
}

// Merges one descriptor into the set, with a rule for each kind on which of two prevails. False,
// for an unexpected tag or too many descriptors, makes ReadSequence give up the whole sequence.
bool UDFVolume::Store(const DescriptorBytes& d, DescriptorSet& set)
{
    switch (TagOf(d)) {
    case kTagPrimaryVolume:
        if (set.primary.empty()) {
            set.primary = d;
        } else if (RangeDiffers(set.primary, d, offsetof(PrimaryVolumeDescriptor, volumeIdentifier),
                                offsetof(PrimaryVolumeDescriptor, volumeSequenceNumber)) ||
                   RangeDiffers(set.primary, d, offsetof(PrimaryVolumeDescriptor, volumeSetIdentifier),
                                offsetof(PrimaryVolumeDescriptor, explanatoryCharacterSet))) {
            // On equal sequence numbers the one that comes later in the sequence wins.
            if (SequenceNumber(d) >= SequenceNumber(set.primary))
                set.primary = d;
        } else if (SequenceNumber(d) != SequenceNumber(set.primary)) {
            set.primary = d;
        }
        break;
    case kTagImplementationUse:
        // Repeats are recognised by the bytes behind the tag and do not count towards the cap.
        if (std::none_of(set.implementationUse.begin(), set.implementationUse.end(), [&](const DescriptorBytes& e) {
                return !RangeDiffers(e, d, sizeof(DescriptorTag), sizeof(ImplementationUseVolumeDescriptor));
            })) {
            if (set.implementationUse.size() >= kMaxPartitionMaps)
                return false;
            set.implementationUse.push_back(d);
        }
        break;
    case kTagPartition: {
        // Keeps one descriptor per partition number. A later one with other contents takes the
        // place of the earlier one whatever its sequence number, so ReadPartitionMaps finds at
        // most one match.
        auto match = std::find_if(set.partitions.begin(), set.partitions.end(),
                                  [&](const DescriptorBytes& e) { return PartitionNumber(e) == PartitionNumber(d); });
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
        // The comparisons below read up to the fixed part's fields. If either descriptor is
        // shorter than that part they would run past its end, so the first one stays.
        if (set.logical.empty() || d.size() < sizeof(LogicalVolumeDescriptor) ||
            set.logical.size() < sizeof(LogicalVolumeDescriptor)) {
            if (set.logical.empty())
                set.logical = d;
        } else if (RangeDiffers(set.logical, d, offsetof(LogicalVolumeDescriptor, descriptorCharacterSet),
                                offsetof(LogicalVolumeDescriptor, logicalBlockSize))) {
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
    const AnchorVolumeDescriptorPointer anchor = *GetRecord<AnchorVolumeDescriptorPointer>(anchor_);
    DescriptorSet main, reserve;
    const bool mainRead = ReadSequence(anchor.mainSequence.length.Get(), anchor.mainSequence.location.Get(), main);
    // A sequence needs budget for its chain steps, so the reserve is not tried once the budget is
    // spent.
    const bool reserveRead = !budget_.IsSpent() && ReadSequence(anchor.reserveSequence.length.Get(),
                                                                anchor.reserveSequence.location.Get(), reserve);
    if (!mainRead && !reserveRead)
        return false;
    // The reserve serves only when the main sequence failed. One sequence is taken as a whole;
    // descriptors of the two are never mixed.
    set_ = main.stored && mainRead ? std::move(main) : std::move(reserve);
    return ReadPartitionMaps();
}

// ---------------------------------------------------------------------------
// Partition maps

bool UDFVolume::ReadPartitionMaps()
{
    const DescriptorBytes& lvd = set_.logical;
    const std::optional<LogicalVolumeDescriptor> head = GetRecord<LogicalVolumeDescriptor>(lvd);
    // Logical blocks must be as large as sectors, because Translate adds block numbers to sector
    // addresses without scaling. A set without a logical volume descriptor ends here too.
    if (!head || head->logicalBlockSize.Get() != kSector)
        return false;
    // The recorded table length is cut to the bytes at hand, so the walk over the maps cannot
    // leave the descriptor.
    const std::uint64_t tableEnd =
            std::min<std::uint64_t>(sizeof *head + std::uint64_t{head->mapTableLength.Get()}, lvd.size());
    const std::uint32_t count = head->mapCount.Get();
    if (count == 0 || count > kMaxPartitionMaps)
        return false;
    std::uint64_t at = sizeof *head;
    for (std::uint32_t i = 0; i < count; ++i) {
        // A map's type and length (ECMA-167 3/10.7.1), then the map.
        if (at + 2 > tableEnd)
            return false;
        const std::uint8_t* m = lvd.data() + at;
        const std::uint8_t type = m[offsetof(Type1PartitionMap, type)];
        const std::uint8_t length = m[offsetof(Type1PartitionMap, length)];
        const auto type1 = GetRecord<Type1PartitionMap>(lvd.data(), tableEnd, at);
        const auto type2 = GetRecord<Type2MapHead>(lvd.data(), tableEnd, at);
        UDFPartition p;
        if (type == kPartitionMapType1 && length == sizeof(Type1PartitionMap) && type1) {
            p.kind = PartitionKind::kPhysical;
            p.number = type1->partitionNumber.Get();
        } else if (type == kPartitionMapType2 && length == kType2MapLength && at + kType2MapLength <= tableEnd) {
            p.number = type2->partitionNumber.Get();
            const Regid& id = type2->partitionTypeIdentifier;
            if (RegidNames(id, kVirtualPartitionId))
                p.kind = PartitionKind::kVirtual;
            else if (RegidNames(id, kSparablePartitionId))
                p.kind = PartitionKind::kSparable;
            else if (RegidNames(id, kMetadataPartitionId))
                p.kind = PartitionKind::kMetadata;
            else
                return false;
        } else {
            return false;
        }
        // The raw map is kept because ReadSparingTable and ReadMetadataFiles later decode their
        // own fields from it.
        p.map.assign(m, m + length);
        at += length;
        // Refused orders: a virtual map after a virtual or metadata one, a
        // sparable map after a virtual one, a metadata map after a virtual or
        // another metadata one.
        const bool afterVirtual = virtualMap_ != kAbsoluteAddress, afterMetadata = metadataMap_ != kAbsoluteAddress;
        if ((p.kind == PartitionKind::kVirtual && (afterVirtual || afterMetadata)) ||
            (p.kind == PartitionKind::kSparable && afterVirtual) ||
            (p.kind == PartitionKind::kMetadata && (afterVirtual || afterMetadata)))
            return false;
        // The map's index doubles as the partition reference number, since each pass of this loop
        // adds exactly one entry to partitions_. Until a map of the kind turns up, the members
        // hold kAbsoluteAddress.
        if (p.kind == PartitionKind::kVirtual)
            virtualMap_ = static_cast<std::uint16_t>(i);
        if (p.kind == PartitionKind::kMetadata)
            metadataMap_ = static_cast<std::uint16_t>(i);

        const DescriptorBytes* pd = nullptr;
        for (const DescriptorBytes& d : set_.partitions)
            if (PartitionNumber(d) == p.number)
                pd = &d;
        // When the sequence has a single partition descriptor, it serves every map, even if the
        // numbers differ.
        if (pd == nullptr && set_.partitions.size() == 1)
            pd = &set_.partitions.front();
        if (pd == nullptr)
            return false;
        const PartitionDescriptor partition = *GetRecord<PartitionDescriptor>(*pd);
        p.start = partition.startingLocation.Get();
        p.descriptorLength = partition.length.Get();
        // Final for physical and sparable partitions only. Virtual and metadata ones get their
        // length from their table or file once the partner is known; descriptorLength keeps the
        // recorded value.
        p.lengthInBlocks = p.descriptorLength;
        if (p.kind == PartitionKind::kSparable && !ReadSparingTable(p))
            return false;
        partitions_.push_back(std::move(p));
    }
    // A second pass is needed because a partner may stand behind its dependent in the table.
    // FindPartner also holds references into partitions_, which must no longer grow by then.
    for (std::uint16_t i = 0; i < partitions_.size(); ++i)
        if ((partitions_[i].kind == PartitionKind::kVirtual || partitions_[i].kind == PartitionKind::kMetadata) &&
            !FindPartner(i))
            return false;
    return true;
}

bool UDFVolume::ReadSparingTable(UDFPartition& p)
{
    const SparablePartitionMap map = *GetRecord<SparablePartitionMap>(p.map);
    p.packetLength = map.packetLength.Get();
    // Translate divides by the packet length.
    if (p.packetLength == 0)
        return false;
    p.sparingTableLocation = map.tableLocations[0].Get();
    // A recorded table size of 0 still allows one sector; the descriptor's own length then
    // decides.
    const std::uint64_t maxSectors = std::max<std::uint64_t>(1, SectorsOf(map.tableSize.Get()));
    DescriptorBytes table;
    if (!ReadDescriptor(kAbsoluteAddress, p.sparingTableLocation, maxSectors, table) ||
        TagOf(table) != kTagSparingTable)
        return false;
    // The table's length covers its entries (DescriptorLength).
    const std::uint32_t entries = GetRecord<SparingTableHead>(table)->reallocationTableLength.Get();
    for (std::uint32_t i = 0; i < entries; ++i) {
        const SparingMapEntry e =
                *GetRecord<SparingMapEntry>(table, sizeof(SparingTableHead) + std::size_t{i} * sizeof(SparingMapEntry));
        p.sparing.emplace_back(e.originalLocation.Get(), e.mappedLocation.Get());
    }
    // Translate searches by original location. The stable sort keeps entries with equal locations
    // in table order, so lower_bound finds the one recorded first.
    std::stable_sort(p.sparing.begin(), p.sparing.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    return true;
}

// The partner is the one other map with the same partition number: with a physical map 0 and a
// metadata map 1, both of number 0, map 1 gets partner 0. None, two or one of an unfit kind fail.
// As a partner is always physical or, for metadata, sparable, Translate cannot recurse without
// end.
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
    // Entries are addressed by block within the partner, so its start is subtracted: a track end
    // of 5000 and a start of 300 give block 4699. Translate refuses it if it lies beyond the
    // partition's length.
    if (!ReadEntry(trackEnd_ - 1 - partner.start, v.partner, entry))
        return false;
    // A revision 1.50 table has an entry of unspecified type and a trailer,
    // later ones an entry of their own type and a header (OSTA UDF 2.2.11).
    const std::uint8_t type = entry.FileType();
    if (type != kFileTypeUnspecified && type != kFileTypeVat)
        return false;
    const std::uint64_t size = entry.ReadableSize();
    // No more entries than the partner partition has blocks.
    const std::uint64_t largest = sizeof(VatHeader) + 0xFFFF +
                                  sizeof(VatTableEntry) * std::uint64_t{partner.lengthInBlocks} + sizeof(Vat150Trailer);
    std::vector<std::uint8_t> data;
    // The size is tested before any data is read, so a false information length cannot cause a
    // huge read. Staying below kFourGiB also keeps the number of entries within 32 bits.
    if (size >= kFourGiB || size > largest || !ReadWholeData(entry, size, data))
        return false;
    // The entries lie between first and end. The later form moves first behind the header and its
    // implementation use bytes, the 1.50 form moves end before the trailer, and what remains must
    // be a whole number of entries.
    std::uint64_t first = 0, end = data.size();
    if (type == kFileTypeVat) {
        const std::optional<VatHeader> header = GetRecord<VatHeader>(data);
        if (!header)
            return false;
        const std::uint16_t implementationUse = header->implementationUseLength.Get();
        if (implementationUse % 4 != 0 || data.size() < sizeof *header + implementationUse)
            return false;
        first = sizeof *header + implementationUse;
        vatHeader_ = header;
    } else {
        if (data.size() < sizeof(Vat150Trailer))
            return false;
        end = data.size() - sizeof(Vat150Trailer);
    }
    if ((end - first) % sizeof(VatTableEntry) != 0)
        return false;
    v.vat.resize((end - first) / sizeof(VatTableEntry));
    for (std::size_t i = 0; i < v.vat.size(); ++i)
        v.vat[i] = GetRecord<VatTableEntry>(data, first + i * sizeof(VatTableEntry))->Get();
    // The virtual partition is as long as its table, in place of the length from the partition
    // descriptor.
    v.lengthInBlocks = static_cast<std::uint32_t>(v.vat.size());
    entry.bytes.shrink_to_fit();
    vatEntry_ = std::move(entry);
    return true;
}

// Only a table with a header has these counts. For a 1.50 table the result is false and the
// outputs stay untouched.
bool UDFVolume::VatCounts(std::uint32_t* files, std::uint32_t* directories) const
{
    if (!vatHeader_)
        return false;
    *files = vatHeader_->fileCount.Get();
    *directories = vatHeader_->directoryCount.Get();
    return true;
}

namespace {

// The block each extent starts at, counting whole blocks per extent.
std::vector<std::uint64_t> ExtentStarts(const std::vector<RecordedExtent>& extents)
{
    // Extents of 3, 5 and 2 blocks give the starts 0, 3 and 8.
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
    // A file that cannot be read stays empty here. The bitmap does not affect the result; the
    // partition is usable if either the metadata file or its mirror is.
    const MetadataPartitionMap map = *GetRecord<MetadataPartitionMap>(m.map);
    auto readFile = [&](std::uint32_t block, std::optional<UDFEntry>& out) {
        UDFEntry entry;
        if (ReadEntry(block, m.partner, entry))
            out = std::move(entry);
    };
    readFile(map.metadataFileLocation.Get(), metadataFile_);
    readFile(map.mirrorFileLocation.Get(), metadataMirror_);
    readFile(map.bitmapFileLocation.Get(), metadataBitmap_);
    // Only short and long descriptors yield extents that a partition can be built on; embedded
    // data has none. The size limit keeps the block count within 32 bits.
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
        // Filled only when both copies are usable, as ReadBlocks takes non-empty otherExtents as
        // leave to switch. If the mirror already stands in for the file, there is nothing to
        // switch to.
        m.otherExtents = extentsOf(*metadataMirror_);
        m.otherStarts = ExtentStarts(m.otherExtents);
    }
    // Replaces the length from the partition descriptor; Translate and MarkMetadataBlock test
    // block numbers against it.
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
    // Marked before the read, so a block that is referred to counts as used even if it cannot be
    // read.
    MarkMetadataBlock(partition, block);
    DescriptorBytes d(kSector);
    if (ReadBlocks(partition, block, 1, d.data()) != 1)
        return false;
    const std::uint16_t id = TagOf(d);
    if (id != kTagTerminalEntry && id != kTagFileEntry && id != kTagUnallocatedSpaceEntry &&
        id != kTagExtendedFileEntry)
        return false;
    // Every one of these entries starts with its tag and ICB tag.
    const std::uint16_t strategy = GetRecord<TerminalEntry>(d)->icbTag.strategyType.Get();
    // From here on only file and extended file entries go on, and they must fit into one sector.
    // The other two tags passed above just share the ICB tag that the strategy is read from.
    const std::optional<std::uint64_t> length = DescriptorLength(d.data(), kSector);
    if ((strategy != kStrategy4 && strategy != kStrategy4096) || !length || *length > kSector ||
        (id != kTagFileEntry && id != kTagExtendedFileEntry))
        return false;
    d.resize(*length);
    if (!TagPasses(d.data(), d.size(), block))
        return false;
    const std::optional<FileEntryFields> fields = DecodeFileEntry(d.data(), d.size());
    if (!fields)
        return false;
    // The caller's entry is replaced only after these tests, so earlier failures leave it as it
    // was. If the allocation descriptors fail below, it is left partly filled.
    entry = UDFEntry();
    entry.fields = *fields;
    entry.partition = partition;
    entry.block = block;
    entry.lba = lba;
    entry.bytes = std::move(d);
    return ReadAllocationDescriptors(entry);
}

// Turns the entry's allocation descriptors into a list of extents in file order, following
// continuation blocks where there are some. False means an exhausted budget or a broken chain; a
// list that merely ends too early still passes and shows up when the data is read.
bool UDFVolume::ReadAllocationDescriptors(UDFEntry& entry)
{
    const std::uint8_t* e = entry.bytes.data();
    const FileEntryFields& f = entry.fields;
    const std::uint32_t adLength = f.allocationDescriptorsLength;
    entry.dataOffset = f.headSize + f.extendedAttributesLength;  // within the entry: its length was checked
    const std::uint8_t form = f.AllocationType();
    entry.extents.clear();
    entry.size = 0;
    // The data itself takes the place of the descriptors, so the area's length is the data size
    // and no extents exist.
    if (form == kAdEmbedded) {
        entry.form = DataForm::kEmbedded;
        entry.size = adLength;
        return true;
    }
    if (form != kAdShort && form != kAdLong) {
        // The entry is accepted but keeps size 0, so ReadData returns nothing for it.
        entry.form = DataForm::kExtended;
        return true;
    }
    entry.form = form == kAdShort ? DataForm::kShort : DataForm::kLong;
    entry.size = entry.InformationLength();
    const std::uint32_t adSize = form == kAdShort ? sizeof(ShortAd) : sizeof(LongAd);
    // The descriptors needed are those that reach the information length;
    // more would only describe space beyond the data.
    const std::uint64_t needed = entry.size;
    std::uint64_t covered = 0;
    // A copy, since a continuation replaces the area's contents while the entry's bytes must stay
    // as read.
    std::vector<std::uint8_t> area(e + entry.dataOffset, e + entry.dataOffset + adLength);
    std::uint16_t areaPartition = entry.partition;
    std::set<std::pair<std::uint16_t, std::uint32_t>> visited;
    for (;;) {
        bool next = false;
        for (std::size_t at = 0; at + adSize <= area.size(); at += adSize) {
            RecordedExtent x;
            if (form == kAdShort) {
                const ShortAd ad = *GetRecord<ShortAd>(area, at);
                x.length = ad.length.Get();
                x.block = ad.position.Get();
                x.partition = entry.partition;
            } else {
                const LongAd ad = *GetRecord<LongAd>(area, at);
                x.length = ad.length.Get();
                x.block = ad.location.block.Get();
                x.partition = ad.location.partition.Get();
            }
            // A descriptor of length zero ends the list, whatever follows it in the area.
            if (x.Bytes() == 0)
                break;
            if (!budget_.TakeAllocationDescriptor())
                return false;
            if (x.Type() == kExtentNextExtent) {
                // The next extent of allocation descriptors (ECMA-167 4/14.5).
                const std::uint16_t p = form == kAdShort ? areaPartition : x.partition;
                // A continuation that points back to one already seen would loop forever, so each
                // place is followed once.
                if (!visited.emplace(p, x.block).second || !budget_.TakeChainStep())
                    return false;
                DescriptorBytes aed;
                if (!ReadDescriptor(p, x.block, 1, aed) || TagOf(aed) != kTagAllocationExtent)
                    return false;
                constexpr std::size_t kHead = sizeof(AllocationExtentDescriptor);
                // The recorded length is cut to the bytes behind the head, so the copy below stays
                // inside the descriptor.
                const std::uint32_t length = std::min<std::uint32_t>(
                        GetRecord<AllocationExtentDescriptor>(aed)->allocationDescriptorsLength.Get(),
                        static_cast<std::uint32_t>(aed.size() - kHead));
                area.assign(aed.begin() + kHead, aed.begin() + kHead + length);
                areaPartition = p;
                next = true;
                break;
            }
            // Extents without recorded data are kept as well. They take up file positions, and
            // ReadData fills them with zeros.
            entry.extents.push_back(x);
            covered += x.Span();
            // For an information length of 5000 and extents of 4096 bytes each, the walk stops
            // after the second, at 8192. The test follows the push, so an empty file still keeps
            // its first extent.
            if (covered >= needed)
                return true;
        }
        if (!next)
            return true;
    }
}

// Clips the request to the readable size: of 10000 bytes, 4096 asked for at 9000 give 1000. An
// offset at or past the end succeeds with no data. On false, `out` may hold only the front part.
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
        // Embedded data starts at dataOffset inside the entry's own bytes, so no sector is read.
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
        // Take offset 3000, length 3000 and two recorded extents of 4096 bytes at blocks 100 and
        // 200. The first gives from 3000 and to 4096: block 101 is read, 952 bytes are skipped and
        // 1096 copied. The second gives 0 to 1904 from block 200, which makes 3000 in all.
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
    // Falls short when the extents end before the requested range does.
    return out.size() == length;
}

// Data longer than maxBytes is refused, not cut, so success means that all of it is there.
bool UDFVolume::ReadWholeData(const UDFEntry& entry, std::uint64_t maxBytes, std::vector<std::uint8_t>& out)
{
    const std::uint64_t size = entry.ReadableSize();
    return size <= maxBytes && ReadData(entry, 0, size, out);
}

void UDFVolume::MarkMetadataBlock(std::uint16_t partition, std::uint32_t block)
{
    // Without a metadata map metadataMap_ equals kAbsoluteAddress, and an absolute partition would
    // pass the first test and index far outside partitions_; the second test prevents that.
    if (partition != metadataMap_ || metadataMap_ == kAbsoluteAddress || block >= partitions_[partition].lengthInBlocks)
        return;
    const std::size_t word = block / 32;
    // A set bit means free, so added words start with all bits set. The vector reaches only as far
    // as the highest word marked so far.
    if (metadataFreeBits_.size() <= word)
        metadataFreeBits_.resize(word + 1, 0xFFFFFFFF);
    // Block 70 clears bit 6 of word 2.
    metadataFreeBits_[word] &= ~(std::uint32_t{1} << (block % 32));
}

// ---------------------------------------------------------------------------
// Integrity sequence

void UDFVolume::ReadIntegritySequence()
{
    // Needs a successful ReadVolumeStructures before it, as the descriptor is used here without a
    // test.
    const LogicalVolumeDescriptor lvd = *GetRecord<LogicalVolumeDescriptor>(set_.logical);
    std::uint64_t length = lvd.integritySequence.length.Get();
    std::uint64_t at = lvd.integritySequence.location.Get();
    std::uint64_t consumed = 0;
    std::set<std::uint64_t> visited;
    while (consumed < length && at < trackEnd_) {
        // Ends the walk when an extent chain comes back to a sector already visited; the budget
        // bounds chains that never repeat.
        if (!visited.insert(at).second || !budget_.TakeChainStep())
            return;
        DescriptorBytes d;
        const std::uint64_t left = std::min(SectorsOf(length - consumed), kMaxVolumeDescriptorSectors);
        if (!ReadDescriptor(kAbsoluteAddress, static_cast<std::uint32_t>(at), left, d) || TagOf(d) != kTagIntegrity)
            return;
        // Overwritten with each descriptor that passes, so when the walk ends, for whatever
        // reason, the last good one remains.
        integrity_ = d;
        const ExtentAd next = GetRecord<LogicalVolumeIntegrityDescriptor>(d)->nextIntegrityExtent;
        // A next extent takes over at once, and whatever follows in the current one is not read.
        if (next.length.Get() != 0) {
            length = next.length.Get();
            at = next.location.Get();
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
