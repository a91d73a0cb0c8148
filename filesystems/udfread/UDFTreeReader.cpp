/*
 * Turns a volume's file set into a directory tree whose nodes know their place on the disc.
 * ReadFileSet picks the descriptor, ReadTree walks from its root with an explicit stack,
 * ReadDirectory decodes one directory's identifiers and AddChild makes a node of each, handing
 * subdirectories back for later. The sets of directories and sectors already read last for the
 * whole walk, which keeps a volume that loops or overlaps from being read again and again. The
 * walk also gathers the values that AttachSessionInfo puts on the root, so that call comes last.
 */
#include "filesystems/udfread/UDFTreeReader.h"

#include <algorithm>
#include <string>
#include <tuple>

#include "filesystems/tree/DirectoryAllocAttr.h"
#include "filesystems/tree/FileTree.h"
#include "filesystems/tree/ImportedNames.h"
#include "filesystems/udf/AllocAttributes.h"
#include "formats/udf/UDFDescriptors.h"
#include "formats/udf/UDFFields.h"
#include "foundation/KLogger.h"

namespace FileSys::UDFLib {

namespace {

// The smallest file identifier: its head padded to 4 bytes (ECMA-167 4/14.4.9).
constexpr std::size_t kSmallestIdentifier = (sizeof(FileIdentifierHead) + 3) & ~std::size_t{3};

std::int64_t StampTime(const TimestampField& stamp) { return UDFTimestamp::ToKTime(stamp).GetTime(); }

// Creation, modification and access time of an entry (an entry without
// creation time takes its modification time).
FSTimes EntryTimes(const UDFEntry& e)
{
    const FileEntryFields& f = e.fields;
    const std::int64_t modification = StampTime(f.modificationTime);
    return FSTimes(f.extended ? StampTime(f.creationTime) : modification, modification, StampTime(f.accessTime));
}

// A name that can stand in a tree and later on a local disk: separators
// ('/', '\'), NUL and control characters become '_', and "", "." and ".."
// become as many '_' (at least one).
KString SafeNodeName(const KString& name)
{
    std::u16string text(name.View());
    bool dotsOnly = true;
    for (char16_t& c : text) {
        if (c == u'/' || c == u'\\' || c < 0x20 || c == 0x7F)
            c = u'_';
        dotsOnly = dotsOnly && c == u'.';
    }
    // An empty name never enters the loop and so counts as dots only; it becomes "_". ".." becomes
    // "__", while "..." is an ordinary name and stays.
    if (dotsOnly && text.size() <= 2)
        text.assign(text.empty() ? 1 : text.size(), u'_');
    return KString(std::u16string_view(text));
}

// The ICB of a long allocation descriptor: block and partition.
std::pair<std::uint32_t, std::uint16_t> IcbOf(const LongAd& ad)
{
    return {ad.location.block.Get(), ad.location.partition.Get()};
}

// Takes over the attribute: if the node refuses it, it is deleted here. Callers must therefore
// read what they need from it before this call, as AddChild does with the location.
template <class T>
void Attach(FSObject* node, const AttributeKey& key, T* attribute)
{
    node->RemoveAttribute(key);
    if (!node->SetAttribute(key, attribute))
        delete attribute;
}

}  // namespace

// Walks the recorded extents in file order and charges each against maxBytes before translating
// it. An extent may yield several entries in the list, one for each contiguous run on the disc.
ExtentList AbsoluteExtents(const UDFVolume& volume, const UDFEntry& entry, std::uint64_t maxBytes)
{
    ExtentList list;
    for (const RecordedExtent& e : entry.extents) {
        if (maxBytes == 0)
            break;
        std::uint64_t left = std::min<std::uint64_t>(e.Bytes(), maxBytes);
        maxBytes -= left;
        // An unrecorded extent has no sectors to translate, but it keeps its length in the list so
        // that the data behind it stay at their offset in the file.
        if (e.Type() != 0) {
            while (left > 0) {
                const auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>(left, ExtentList::kMaxExtentBytes));
                list.Extents().push_back({n, kUnrecordedLocation});
                left -= n;
            }
            continue;
        }
        // Held in 64 bits so that stepping past the last 32-bit block ends the loop instead of
        // wrapping to block 0.
        std::uint64_t block = e.block;
        while (left > 0 && block <= UINT32_MAX) {
            std::uint32_t lba = 0, run = 0;
            // A run of 0 would add nothing and leave the loop turning forever.
            if (!volume.Translate(e.partition, static_cast<std::uint32_t>(block), &lba, &run) || run == 0)
                break;
            // With 2048-byte sectors, 10000 bytes whose translation is contiguous for 3 blocks
            // give a first piece of 6144 bytes; the other 3856 are translated anew from 3 blocks
            // further on.
            const std::uint64_t bytes = std::min<std::uint64_t>(
                    {left, std::uint64_t{run} * kSector, std::uint64_t{ExtentList::kMaxExtentBlocks} * kSector});
            list.Extents().push_back({static_cast<std::uint32_t>(bytes), lba});
            left -= bytes;
            // Rounding up matters only for the last piece; the ones before it are whole sectors.
            block += (bytes + kSector - 1) / kSector;
        }
    }
    return list;
}

// Goes block by block through the file set extent and moves to another extent when a descriptor
// names one. A block that cannot be read or is no file set descriptor ends the search, but the
// best descriptor found so far is kept. The logical volume descriptor must have been read before.
bool UDFTreeReader::ReadFileSet()
{
    const LogicalVolumeDescriptor lvd = *GetRecord<LogicalVolumeDescriptor>(volume_.Descriptors().logical);
    std::uint64_t length = ExtentBytes(lvd.fileSetLocation.length.Get());
    std::uint32_t block = 0;
    std::uint16_t partition = 0;
    std::tie(block, partition) = IcbOf(lvd.fileSetLocation);
    std::uint64_t consumed = 0;
    std::set<std::pair<std::uint16_t, std::uint32_t>> visited;
    while (consumed < length) {
        // A chain that leads back to a block already seen ends here; the budget bounds one that
        // keeps finding new blocks.
        if (!visited.emplace(partition, block).second || !volume_.Budget().TakeChainStep())
            break;
        DescriptorBytes d;
        if (!volume_.ReadDescriptor(partition, block, 1, d) || TagIdentifier(d.data()) != kTagFileSet)
            break;
        const auto number = [](const DescriptorBytes& f) {
            const FileSetDescriptor fsd = *GetRecord<FileSetDescriptor>(f);
            return std::make_pair(fsd.fileSetNumber.Get(), fsd.fileSetDescriptorNumber.Get());
        };
        // Pairs compare by file set number first, then by descriptor number. On a tie the later
        // descriptor replaces the earlier: of (0,1), (1,0) and (1,0) the third is kept.
        if (fileSet_.empty() || number(d) >= number(fileSet_)) {
            fileSet_ = d;
            std::uint32_t run = 0;
            if (!volume_.Translate(partition, block, &fileSetLba_, &run))
                fileSetLba_ = 0;
        }
        const LongAd next = GetRecord<FileSetDescriptor>(d)->nextExtent;
        const std::uint32_t nextLength = ExtentBytes(next.length.Get());
        // The next extent replaces the rest of the current one, so the count of consumed bytes
        // starts over with the new length.
        if (nextLength != 0) {
            length = nextLength;
            std::tie(block, partition) = IcbOf(next);
            consumed = 0;
            continue;
        }
        // Keeps the increment from wrapping to block 0.
        if (block == UINT32_MAX)
            break;
        ++block;
        consumed += kSector;
    }
    return !fileSet_.empty();
}

// Needs a successful ReadFileSet, since the root's ICB is taken from the descriptor it kept.
// Directories wait on a stack of their own rather than in recursive calls, so deep nesting costs
// no call stack.
std::unique_ptr<Directory> UDFTreeReader::ReadTree()
{
    const auto [rootBlock, rootPartition] = IcbOf(GetRecord<FileSetDescriptor>(fileSet_)->rootDirectoryIcb);
    UDFEntry rootEntry;
    // Drops a code left by earlier reads, so that NoteReadFailure reports only a failure of this
    // entry.
    volume_.TakeReadError();
    if (!volume_.ReadEntry(rootBlock, rootPartition, rootEntry)) {
        NoteReadFailure();
        return nullptr;
    }
    if (rootEntry.FileType() != kFileTypeDirectory)
        return nullptr;
    highestUniqueId_ = rootEntry.UniqueId();
    std::unique_ptr<Directory> root(NewDirectory(FSTimes::Now(), kAttrDirectory));
    Attach(root.get(), AttrKeys::UDFAllocAttributes, MakeAllocAttributes(&rootEntry, rootEntry.lba));
    // The root counts as read before the walk starts, so an identifier that points back to it
    // cannot queue it again.
    directoriesRead_.emplace(rootEntry.partition, rootEntry.block);
    root_ = rootEntry;

    // Depth first, the children of a directory in their order.
    std::vector<Pending> stack;
    // The entry is moved away here, which is why root_ takes its copy first. Pending entries hold
    // plain pointers into the tree, which root owns and keeps alive during the walk.
    stack.push_back({root.get(), std::move(rootEntry), 0});
    while (!stack.empty()) {
        Pending current = std::move(stack.back());
        stack.pop_back();
        std::vector<Pending> below;
        ReadDirectory(current, below);
        // Returning here destroys the partial tree along with root.
        if (volume_.Budget().IsSpent())
            return nullptr;
        // Pushed in reverse, as the stack hands back the last one first: children A and B go on as
        // B, A, so A and all below it are read before B.
        for (auto it = below.rbegin(); it != below.rend(); ++it)
            stack.push_back(std::move(*it));
    }
    return root;
}

// Fills one directory from its identifiers and collects the subdirectories to read in below.
// Whatever stops it, the directory stays in the tree with the children added so far.
void UDFTreeReader::ReadDirectory(Pending& pending, std::vector<Pending>& below)
{
    const UDFEntry& entry = pending.entry;
    if (entry.InformationLength() >= kFourGiB || entry.form == DataForm::kExtended)
        return;
    // No directory holds more than its track.
    const std::uint64_t trackBytes = std::uint64_t{volume_.TrackEnd() - volume_.TrackStart()} * kSector;
    // The sectors are claimed before the data are read. An entry that says it is larger than the
    // track claims nothing; the track's size is also the limit given to ReadWholeData.
    if (entry.ReadableSize() <= trackBytes && !TakeDirectorySectors(entry)) {
        KLogLevel(LogLevel::Normal,
                  "UDF: directory %s (entry at sector %u) repeats sectors already read; it is not read again",
                  pending.directory->GetFullPath().GetUtf8(), entry.lba);
        return;
    }
    std::vector<std::uint8_t> data;
    volume_.TakeReadError();
    if (!volume_.ReadWholeData(entry, trackBytes, data)) {
        KLogLevel(LogLevel::Normal, "UDF: the identifiers of a directory at sector %u cannot be read", entry.lba);
        NoteReadFailure();
        return;
    }
    MarkDataBlocks(entry);
    // Names get only the path length that the directory's own path leaves over.
    ImportedNames names(Directory::kMaxPathForNewName - pending.directory->GetFullPath().GetLength());
    std::size_t at = 0;
    // A tail too short for the smallest identifier is ignored.
    while (data.size() - at >= kSmallestIdentifier) {
        if (!volume_.Budget().TakeIdentifier())
            return;
        const std::uint8_t* fid = data.data() + at;
        const std::size_t left = data.size() - at;
        const std::optional<std::uint64_t> length = DescriptorLength(fid, left);
        const std::optional<FileIdentifierHead> head = GetRecord<FileIdentifierHead>(fid, left);
        // The order guards the dereferences: length and head are tested before their values are
        // used, and the name must end inside the identifier. A damaged identifier ends the
        // directory because the next one's start is known only from this one's length.
        if (TagIdentifier(fid) != kTagFileIdentifier || !length || *length > left || !head ||
            FileIdentifierNameOffset(*head) + head->identifierLength > *length ||
            !TagPassesAnywhere(fid, static_cast<std::size_t>(*length))) {
            KLogLevel(LogLevel::Normal, "UDF: a damaged file identifier ends the directory at sector %u", entry.lba);
            return;
        }
        at += static_cast<std::size_t>(*length);
        AddChild(pending, fid, *head, names, below);
        // AddChild returns nothing, so a budget that ran out inside it is noticed here.
        if (volume_.Budget().IsSpent())
            return;
    }
}

// Collects the directory's own sectors apart and merges them only when all have passed, so a
// refused directory leaves the shared set as it was. Checking against its own sectors too catches
// a directory that lists the same ones twice.
bool UDFTreeReader::TakeDirectorySectors(const UDFEntry& entry)
{
    DrvLib::SectorRuns taken;
    const ExtentList extents = AbsoluteExtents(volume_, entry, entry.ReadableSize());
    for (const Extent& e : extents.Extents()) {
        if (e.location == kUnrecordedLocation)
            continue;  // read as zeros
        // A started sector counts whole: 2049 bytes take 2 sectors.
        const auto count = static_cast<std::uint32_t>((std::uint64_t{e.length} + kSector - 1) / kSector);
        if (directorySectors_.Overlaps(e.location, count) || taken.Overlaps(e.location, count))
            return false;
        taken.Add(e.location, count);
    }
    directorySectors_.Add(taken);
    return true;
}

// Makes at most one node from an identifier. The name is settled first, then the entry is read; an
// entry that cannot be read still gives a file, of size 0, so that its name stays visible.
void UDFTreeReader::AddChild(Pending& parent, const std::uint8_t* fid, const FileIdentifierHead& head,
                             ImportedNames& names, std::vector<Pending>& below)
{
    const std::uint8_t characteristics = head.characteristics;
    // The parent's identifier, deleted files and identifiers without an
    // entry name nothing to import.
    if ((characteristics & (kCharacteristicParent | kCharacteristicDeleted)) != 0 ||
        ExtentBytes(head.icb.length.Get()) == 0)
        return;
    // Cleaned before it is checked for duplicates, so that names which become equal only by
    // cleaning are told apart: "a/b" and "a_b" both arrive as "a_b", and the second gets a prefix.
    KString name = SafeNodeName(DecodeCompressedUnicode(fid + FileIdentifierNameOffset(head), head.identifierLength));
    if (!names.Take(name)) {
        KLogLevel(LogLevel::Normal, "UDF: no room for the name \"%s\" in %s; the entry is left out", name.GetUtf8(),
                  parent.directory->GetFullPath().GetUtf8());
        return;
    }
    const auto [block, partition] = IcbOf(head.icb);
    UDFEntry entry;
    volume_.TakeReadError();
    const bool read = volume_.ReadEntry(block, partition, entry);
    if (!read)
        NoteReadFailure();
    // Counted before the node is made. If reading the entry has already spent the budget, this
    // refuses as well.
    if (!volume_.Budget().TakeNode())
        return;
    const FSTimes times = read ? EntryTimes(entry) : FSTimes::Now();
    const std::uint32_t attributes = (characteristics & kCharacteristicHidden) != 0 ? kAttrHidden : 0;
    if (read)
        highestUniqueId_ = std::max(highestUniqueId_, entry.UniqueId());
    std::uint32_t entryLba = 0, run = 0;
    if (!volume_.Translate(partition, block, &entryLba, &run))
        entryLba = 0;

    // The identifier and the entry must both say directory. If they disagree, or the entry could
    // not be read, the node becomes a file below.
    if ((characteristics & kCharacteristicDirectory) != 0 && read && entry.FileType() == kFileTypeDirectory) {
        DirectoryImpl* directory = NewDirectory(times, kAttrDirectory | attributes);
        if (!parent.directory->AddChild(name, directory))
            return;
        AllocAttributes* alloc = MakeAllocAttributes(&entry, entryLba);
        // Without extents, as with embedded data, the entry's own sector stands for the
        // directory's location. Read before Attach, which may delete alloc.
        const std::uint32_t location =
                alloc->extents.Extents().empty() ? entryLba : alloc->extents.Extents().front().location;
        Attach(directory, AttrKeys::UDFAllocAttributes, alloc);
        Attach(directory, AttrKeys::DirectoryAllocAttr,
               new DirectoryAllocAttr(location, static_cast<std::uint32_t>(entry.size)));
        // A directory already read (its identifiers lead back up) stays empty.
        if (parent.depth + 1 >= kMaxDepth) {
            // The root has depth 0, so directories down to depth 255 are read; one at depth 256
            // gets its node but stays empty.
            KLogLevel(LogLevel::Normal, "UDF: directories nested deeper than %d levels are not read", kMaxDepth);
            return;
        }
        // Marked when queued, not when read, so two identifiers in one directory that name the
        // same entry queue it only once.
        if (directoriesRead_.emplace(entry.partition, entry.block).second)
            below.push_back({directory, std::move(entry), parent.depth + 1});
        return;
    }

    const std::uint64_t size = read ? entry.ReadableSize() : 0;
    FileImpl* file = NewFile(KString(), times, attributes, size);
    if (!parent.directory->AddChild(name, file))
        return;
    AllocAttributes* alloc = MakeAllocAttributes(read ? &entry : nullptr, entryLba);
    std::uint32_t location = 0;
    // Embedded data lie in the entry's sector, other data at their first extent. A file with no
    // extents, or one that starts with an unrecorded extent, gets the first block of partition 0,
    // or 0 if that cannot be translated.
    if (read && entry.form == DataForm::kEmbedded) {
        location = entryLba;
    } else if (!alloc->extents.Extents().empty() && alloc->extents.Extents().front().location != kUnrecordedLocation) {
        location = alloc->extents.Extents().front().location;
    } else if (!volume_.Translate(0, 0, &location, &run)) {
        location = 0;
    }
    file->SetLocation(location);
    Attach(file, AttrKeys::UDFAllocAttributes, alloc);
}

void UDFTreeReader::NoteReadFailure()
{
    // Taken even when an earlier code is already held, so it cannot be mistaken for the result of
    // a later read. A code of 0 means the drive did not cause the failure, and nothing is noted.
    const int code = volume_.TakeReadError();
    if (code != 0 && readResult_ == 0)
        readResult_ = code;
}

// The caller owns the result. A null entry stands for one that could not be read: the record then
// holds only the entry's sector.
AllocAttributes* UDFTreeReader::MakeAllocAttributes(const UDFEntry* entry, std::uint32_t entryLba) const
{
    auto* a = new AllocAttributes();
    a->SetRecorded();
    a->entryLba = entryLba;
    if (entry == nullptr)
        return a;
    a->uniqueId = entry->UniqueId();
    if (entry->form == DataForm::kEmbedded) {
        a->embeddedOffset = static_cast<std::int16_t>(entry->dataOffset);
        // Limited to the bytes at hand, so a size larger than the entry cannot copy past its end:
        // 2048 bytes with data at offset 176 give at most 1872.
        const std::uint64_t size =
                std::min<std::uint64_t>(entry->ReadableSize(), entry->bytes.size() - entry->dataOffset);
        a->embeddedData.assign(entry->bytes.begin() + entry->dataOffset,
                               entry->bytes.begin() + static_cast<std::ptrdiff_t>(entry->dataOffset + size));
    } else {
        // No byte limit here, unlike in TakeDirectorySectors: space allocated behind the data
        // belongs to the node's record too.
        a->extents = AbsoluteExtents(volume_, *entry);
    }
    return a;
}

// Marks the metadata partition's blocks that a directory's data occupy; without such a partition
// there is nothing to mark. ReadDirectory calls it only after the data were read.
void UDFTreeReader::MarkDataBlocks(const UDFEntry& entry)
{
    if (volume_.MetadataMap() == kAbsoluteAddress)
        return;
    // The blocks that hold the data (which were read), not the space behind.
    std::uint64_t left = (entry.ReadableSize() + kSector - 1) / kSector;
    // 5000 bytes need 3 blocks: extents of 2 and 4 blocks then have 2 and 1 marked.
    for (const RecordedExtent& e : entry.extents) {
        const std::uint64_t blocks = std::min(left, e.Span() / kSector);
        // Extents in other partitions and unrecorded ones use up their share as well, since they
        // hold part of the data; they are only not marked.
        left -= blocks;
        if (e.partition != volume_.MetadataMap() || e.Type() != 0)
            continue;
        for (std::uint64_t i = 0; i < blocks && e.block + i <= UINT32_MAX; ++i)
            volume_.MarkMetadataBlock(e.partition, static_cast<std::uint32_t>(e.block + i));
    }
}

// Gathers values from the volume's descriptors and from the walk. It relies on the logical volume
// descriptor and the anchor having been read, while the partition, primary, integrity and
// implementation use descriptors may be missing and then leave their fields at the defaults.
void UDFTreeReader::AttachSessionInfo(Directory& root) const
{
    auto* info = new UDFSessionInfo();
    const DescriptorSet& set = volume_.Descriptors();
    const LogicalVolumeDescriptor lvd = *GetRecord<LogicalVolumeDescriptor>(set.logical);
    const std::optional<PartitionDescriptor> partition =
            set.partitions.empty() ? std::nullopt : GetRecord<PartitionDescriptor>(set.partitions.front());

    // The revision the volume's UDF identifiers name, when they agree.
    std::vector<std::uint16_t> revisions;
    if (partition)
        revisions.push_back(UdfRevisionOf(partition->contents));
    revisions.push_back(UdfRevisionOf(lvd.domainIdentifier));
    if (!set.implementationUse.empty())
        revisions.push_back(UdfRevisionOf(
                GetRecord<ImplementationUseVolumeDescriptor>(set.implementationUse.front())->implementationIdentifier));
    // An identifier that gives no revision has no say. Two that give 2.50 beside one that gives
    // none agree on 2.50; 2.50 beside 2.01 leaves the revision unset.
    revisions.erase(std::remove(revisions.begin(), revisions.end(), 0), revisions.end());
    if (!revisions.empty() &&
        std::all_of(revisions.begin(), revisions.end(), [&](std::uint16_t r) { return r == revisions.front(); }))
        info->revision = revisions.front();

    // The last map sets partitionMapKind and the last one that is not metadata sets
    // basePartitionKind: a physical map followed by a metadata map gives metadata on a physical
    // base.
    for (const UDFPartition& p : volume_.Partitions()) {
        info->partitionMapKind = static_cast<std::uint16_t>(p.kind);
        if (p.kind != PartitionKind::kMetadata)
            info->basePartitionKind = static_cast<std::uint16_t>(p.kind);
    }
    std::uint64_t nextUniqueId = 16;
    const DescriptorBytes& lvidBytes = volume_.Integrity();
    if (const auto lvid = GetRecord<LogicalVolumeIntegrityDescriptor>(lvidBytes)) {
        nextUniqueId = lvid->nextUniqueId.Get();
        // The counts are enough of the implementation use.
        const std::uint64_t at = IntegrityImplementationUseOffset(*lvid);
        if (const auto use = GetRecordPrefix<IntegrityImplementationUse>(
                    lvidBytes, at, offsetof(IntegrityImplementationUse, minimumReadRevision))) {
            info->fileCount = use->fileCount.Get();
            info->directoryCount = use->directoryCount.Get();
        }
    }
    // A virtual allocation table's header holds the counts of its volume
    // (OSTA UDF 2.2.11); no unique ID already given may be handed out again.
    volume_.VatCounts(&info->fileCount, &info->directoryCount);
    // The recorded value may lag behind the entries: a recorded 20 with an entry numbered 40 gives
    // 41. The result is never below 16.
    info->nextUniqueId = std::max({nextUniqueId, highestUniqueId_ + 1, std::uint64_t{16}});

    info->volumeId = DecodeDString(lvd.logicalVolumeIdentifier, sizeof lvd.logicalVolumeIdentifier);
    if (const auto pvd = GetRecord<PrimaryVolumeDescriptor>(set.primary)) {
        info->applicationId = RegidText(pvd->implementationIdentifier);
        info->pvdLocation = pvd->tag.location.Get();
    }
    const AnchorVolumeDescriptorPointer anchor = *GetRecord<AnchorVolumeDescriptorPointer>(volume_.Anchor());
    info->mainSequence = {anchor.mainSequence.length.Get(), anchor.mainSequence.location.Get()};
    info->reserveSequence = {anchor.reserveSequence.length.Get(), anchor.reserveSequence.location.Get()};
    info->integritySequence = {lvd.integritySequence.length.Get(), lvd.integritySequence.location.Get()};
    info->lvdLocation = lvd.tag.location.Get();
    if (partition) {
        info->partitionStart = partition->startingLocation.Get();
        info->partitionLength = partition->length.Get();
    }
    info->fileSetLba = fileSetLba_;
    if (const auto& vat = volume_.VatEntry())
        info->vatEntryLba = vat->lba;
    // Follows the last partition that is not metadata, like basePartitionKind above, so the two
    // describe the same partition.
    for (const UDFPartition& p : volume_.Partitions())
        if (p.kind != PartitionKind::kMetadata)
            info->sparingTableLocation = p.kind == PartitionKind::kSparable ? p.sparingTableLocation : 0;

    if (volume_.MetadataMap() != kAbsoluteAddress) {
        // Gives null for a metadata file, mirror or bitmap the volume does not have.
        auto metadataRecord = [&](const std::optional<UDFEntry>& e) -> std::unique_ptr<AllocAttributes> {
            if (!e)
                return nullptr;
            return std::unique_ptr<AllocAttributes>(MakeAllocAttributes(&*e, e->lba));
        };
        info->metadataFile = metadataRecord(volume_.MetadataFile());
        info->metadataMirror = metadataRecord(volume_.MetadataMirror());
        info->metadataBitmap = metadataRecord(volume_.MetadataBitmap());
        info->metadataFreeBits = volume_.MetadataFreeBits();
        if (info->metadataFile && !info->metadataFile->extents.Extents().empty())
            info->metadataFileStart = info->metadataFile->extents.Extents().front().location;
    }
    // Set only once ReadTree has found a readable root directory. A root with embedded data has no
    // extents, so rootDirectoryStart keeps its default.
    if (root_) {
        info->rootEntryLba = root_->lba;
        if (const auto* alloc = root.GetAttributeAs<AllocAttributes>(AttrKeys::UDFAllocAttributes))
            if (!alloc->extents.Extents().empty())
                info->rootDirectoryStart = alloc->extents.Extents().front().location;
    }
    Attach(&root, AttrKeys::UDFSessionInfo, info);
}

}  // namespace FileSys::UDFLib
