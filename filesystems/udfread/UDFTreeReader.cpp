#include "filesystems/udfread/UDFTreeReader.h"

#include <algorithm>
#include <cstring>

#include "filesystems/tree/DirectoryAllocAttr.h"
#include "filesystems/tree/FileTree.h"
#include "filesystems/tree/ImportedNames.h"
#include "filesystems/udf/AllocAttributes.h"
#include "filesystems/udf/UDFPrimitives.h"
#include "filesystems/udfread/UDFDescriptors.h"
#include "foundation/ByteOrder.h"
#include "foundation/KLogger.h"

namespace FileSys::UDFLib {

namespace {

constexpr std::uint32_t kSector = 2048;
constexpr std::uint64_t kFourGiB = std::uint64_t{1} << 32;

// File characteristics (ECMA-167 4/14.4.3).
constexpr std::uint8_t kHidden = 0x01;
constexpr std::uint8_t kDirectoryBit = 0x02;
constexpr std::uint8_t kDeleted = 0x04;
constexpr std::uint8_t kParent = 0x08;

std::int64_t StampTime(const std::uint8_t* field)
{
    TimestampField stamp;
    std::memcpy(&stamp, field, sizeof stamp);
    return UDFTimestamp::ToKTime(stamp).GetTime();
}

// Creation, modification and access time of an entry.
FSTimes EntryTimes(const UDFEntry& e)
{
    const std::uint8_t* b = e.bytes.data();
    if (e.extended)
        return FSTimes(StampTime(b + 104), StampTime(b + 92), StampTime(b + 80));
    const std::int64_t modification = StampTime(b + 84);
    return FSTimes(modification, modification, StampTime(b + 72));
}

template <class T>
void Attach(FSObject* node, const AttributeKey& key, T* attribute)
{
    node->RemoveAttribute(key);
    if (!node->SetAttribute(key, attribute))
        delete attribute;
}

}  // namespace

ExtentList AbsoluteExtents(const UDFVolume& volume, const UDFEntry& entry, std::uint64_t maxBytes)
{
    ExtentList list;
    for (const RecordedExtent& e : entry.extents) {
        if (maxBytes == 0)
            break;
        std::uint64_t left = std::min<std::uint64_t>(e.Bytes(), maxBytes);
        maxBytes -= left;
        if (e.Type() != 0) {
            while (left > 0) {
                const auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>(left, ExtentList::kMaxExtentBytes));
                list.Extents().push_back({n, kUnrecordedLocation});
                left -= n;
            }
            continue;
        }
        std::uint64_t block = e.block;
        while (left > 0 && block <= UINT32_MAX) {
            std::uint32_t lba = 0, run = 0;
            if (!volume.Translate(e.partition, static_cast<std::uint32_t>(block), &lba, &run) || run == 0)
                break;
            const std::uint64_t bytes = std::min<std::uint64_t>(
                    {left, std::uint64_t{run} * kSector, std::uint64_t{ExtentList::kMaxExtentBlocks} * kSector});
            list.Extents().push_back({static_cast<std::uint32_t>(bytes), lba});
            left -= bytes;
            block += (bytes + kSector - 1) / kSector;
        }
    }
    return list;
}

bool UDFTreeReader::ReadFileSet()
{
    const auto& lvd = volume_.Descriptors().logical;
    std::uint64_t length = LoadLE32(lvd.data() + 248) & 0x3FFFFFFF;
    std::uint32_t block = LoadLE32(lvd.data() + 252);
    std::uint16_t partition = LoadLE16(lvd.data() + 256);
    std::uint64_t consumed = 0;
    std::set<std::pair<std::uint16_t, std::uint32_t>> visited;
    while (consumed < length) {
        if (!visited.emplace(partition, block).second || !volume_.Budget().TakeChainStep())
            break;
        DescriptorBytes d;
        if (!volume_.ReadDescriptor(partition, block, 1, d) || LoadLE16(d.data()) != kTagFileSet)
            break;
        const auto number = [](const DescriptorBytes& f) {
            return std::make_pair(LoadLE32(f.data() + 40), LoadLE32(f.data() + 44));
        };
        if (fileSet_.empty() || number(d) >= number(fileSet_)) {
            fileSet_ = d;
            std::uint32_t run = 0;
            if (!volume_.Translate(partition, block, &fileSetLba_, &run))
                fileSetLba_ = 0;
        }
        const std::uint32_t nextLength = LoadLE32(d.data() + 448) & 0x3FFFFFFF;
        if (nextLength != 0) {
            length = nextLength;
            block = LoadLE32(d.data() + 452);
            partition = LoadLE16(d.data() + 456);
            consumed = 0;
            continue;
        }
        if (block == UINT32_MAX)
            break;
        ++block;
        consumed += kSector;
    }
    return !fileSet_.empty();
}

std::unique_ptr<Directory> UDFTreeReader::ReadTree()
{
    const std::uint8_t* icb = fileSet_.data() + 400;
    UDFEntry rootEntry;
    volume_.TakeReadError();
    if (!volume_.ReadEntry(LoadLE32(icb + 4), LoadLE16(icb + 8), rootEntry)) {
        NoteReadFailure();
        return nullptr;
    }
    if (rootEntry.FileType() != 4)
        return nullptr;
    highestUniqueId_ = rootEntry.UniqueId();
    std::unique_ptr<Directory> root(NewDirectory(FSTimes::Now(), kAttrDirectory));
    Attach(root.get(), AttrKeys::UDFAllocAttributes, MakeAllocAttributes(&rootEntry, rootEntry.lba));
    directoriesRead_.emplace(rootEntry.partition, rootEntry.block);
    root_ = rootEntry;

    // Depth first, the children of a directory in their order.
    std::vector<Pending> stack;
    stack.push_back({root.get(), std::move(rootEntry), 0});
    while (!stack.empty()) {
        Pending current = std::move(stack.back());
        stack.pop_back();
        std::vector<Pending> below;
        ReadDirectory(current, below);
        if (volume_.Budget().IsSpent())
            return nullptr;
        for (auto it = below.rbegin(); it != below.rend(); ++it)
            stack.push_back(std::move(*it));
    }
    return root;
}

void UDFTreeReader::ReadDirectory(Pending& pending, std::vector<Pending>& below)
{
    const UDFEntry& entry = pending.entry;
    if (entry.InformationLength() >= kFourGiB || entry.form == DataForm::kExtended)
        return;
    // No directory holds more than its track.
    const std::uint64_t trackBytes = std::uint64_t{volume_.TrackEnd() - volume_.TrackStart()} * kSector;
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
    ImportedNames names(Directory::kMaxPathForNewName - pending.directory->GetFullPath().GetLength());
    std::size_t at = 0;
    while (data.size() - at >= 40) {
        if (!volume_.Budget().TakeIdentifier())
            return;
        const std::uint8_t* fid = data.data() + at;
        const std::size_t left = data.size() - at;
        const std::optional<std::uint64_t> length = DescriptorLength(fid, left);
        if (LoadLE16(fid) != kTagFileIdentifier || !length || *length > left ||
            38u + LoadLE16(fid + 36) + fid[19] > *length ||
            !TagPassesAnywhere(fid, static_cast<std::size_t>(*length))) {
            KLogLevel(LogLevel::Normal, "UDF: a damaged file identifier ends the directory at sector %u", entry.lba);
            return;
        }
        at += static_cast<std::size_t>(*length);
        AddChild(pending, fid, names, below);
        if (volume_.Budget().IsSpent())
            return;
    }
}

bool UDFTreeReader::TakeDirectorySectors(const UDFEntry& entry)
{
    DrvLib::SectorRuns taken;
    const ExtentList extents = AbsoluteExtents(volume_, entry, entry.ReadableSize());
    for (const Extent& e : extents.Extents()) {
        if (e.location == kUnrecordedLocation)
            continue;  // read as zeros
        const auto count = static_cast<std::uint32_t>((std::uint64_t{e.length} + kSector - 1) / kSector);
        if (directorySectors_.Overlaps(e.location, count) || taken.Overlaps(e.location, count))
            return false;
        taken.Add(e.location, count);
    }
    directorySectors_.Add(taken);
    return true;
}

void UDFTreeReader::AddChild(Pending& parent, const std::uint8_t* fid, ImportedNames& names,
                             std::vector<Pending>& below)
{
    const std::uint8_t characteristics = fid[18];
    // The parent's identifier, deleted files and identifiers without an
    // entry name nothing to import.
    if ((characteristics & (kParent | kDeleted)) != 0 || (LoadLE32(fid + 20) & 0x3FFFFFFF) == 0)
        return;
    KString name = SafeNodeName(DecodeCompressedUnicode(fid + 38 + LoadLE16(fid + 36), fid[19]));
    if (!names.Take(name)) {
        KLogLevel(LogLevel::Normal, "UDF: no room for the name \"%s\" in %s; the entry is left out", name.GetUtf8(),
                  parent.directory->GetFullPath().GetUtf8());
        return;
    }
    const std::uint32_t block = LoadLE32(fid + 24);
    const std::uint16_t partition = LoadLE16(fid + 28);
    UDFEntry entry;
    volume_.TakeReadError();
    const bool read = volume_.ReadEntry(block, partition, entry);
    if (!read)
        NoteReadFailure();
    if (!volume_.Budget().TakeNode())
        return;
    const FSTimes times = read ? EntryTimes(entry) : FSTimes::Now();
    const std::uint32_t attributes = (characteristics & kHidden) != 0 ? kAttrHidden : 0;
    if (read)
        highestUniqueId_ = std::max(highestUniqueId_, entry.UniqueId());
    std::uint32_t entryLba = 0, run = 0;
    if (!volume_.Translate(partition, block, &entryLba, &run))
        entryLba = 0;

    if ((characteristics & kDirectoryBit) != 0 && read && entry.FileType() == 4) {
        DirectoryImpl* directory = NewDirectory(times, kAttrDirectory | attributes);
        if (!parent.directory->AddChild(name, directory))
            return;
        AllocAttributes* alloc = MakeAllocAttributes(&entry, entryLba);
        const std::uint32_t location =
                alloc->extents.Extents().empty() ? entryLba : alloc->extents.Extents().front().location;
        Attach(directory, AttrKeys::UDFAllocAttributes, alloc);
        Attach(directory, AttrKeys::DirectoryAllocAttr,
               new DirectoryAllocAttr(location, static_cast<std::uint32_t>(entry.size)));
        // A directory already read (its identifiers lead back up) stays empty.
        if (parent.depth + 1 >= kMaxDepth) {
            KLogLevel(LogLevel::Normal, "UDF: directories nested deeper than %d levels are not read", kMaxDepth);
            return;
        }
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
    const int code = volume_.TakeReadError();
    if (code != 0 && readResult_ == 0)
        readResult_ = code;
}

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
        const std::uint64_t size =
                std::min<std::uint64_t>(entry->ReadableSize(), entry->bytes.size() - entry->dataOffset);
        a->embeddedData.assign(entry->bytes.begin() + entry->dataOffset,
                               entry->bytes.begin() + static_cast<std::ptrdiff_t>(entry->dataOffset + size));
    } else {
        a->extents = AbsoluteExtents(volume_, *entry);
    }
    return a;
}

void UDFTreeReader::MarkDataBlocks(const UDFEntry& entry)
{
    if (volume_.MetadataMap() == kAbsoluteAddress)
        return;
    // The blocks that hold the data (which were read), not the space behind.
    std::uint64_t left = (entry.ReadableSize() + kSector - 1) / kSector;
    for (const RecordedExtent& e : entry.extents) {
        const std::uint64_t blocks = std::min(left, e.Span() / kSector);
        left -= blocks;
        if (e.partition != volume_.MetadataMap() || e.Type() != 0)
            continue;
        for (std::uint64_t i = 0; i < blocks && e.block + i <= UINT32_MAX; ++i)
            volume_.MarkMetadataBlock(e.partition, static_cast<std::uint32_t>(e.block + i));
    }
}

void UDFTreeReader::AttachSessionInfo(Directory& root) const
{
    auto* info = new UDFSessionInfo();
    const DescriptorSet& set = volume_.Descriptors();
    const DescriptorBytes& lvd = set.logical;

    // The revision the volume's UDF identifiers name, when they agree.
    std::vector<std::uint16_t> revisions;
    if (!set.partitions.empty())
        revisions.push_back(LoadLE16(set.partitions.front().data() + 48));
    revisions.push_back(LoadLE16(lvd.data() + 240));
    if (!set.implementationUse.empty())
        revisions.push_back(LoadLE16(set.implementationUse.front().data() + 44));
    revisions.erase(std::remove(revisions.begin(), revisions.end(), 0), revisions.end());
    if (!revisions.empty() &&
        std::all_of(revisions.begin(), revisions.end(), [&](std::uint16_t r) { return r == revisions.front(); }))
        info->revision = revisions.front();

    for (const UDFPartition& p : volume_.Partitions()) {
        info->partitionMapKind = static_cast<std::uint16_t>(p.kind);
        if (p.kind != PartitionKind::kMetadata)
            info->basePartitionKind = static_cast<std::uint16_t>(p.kind);
    }
    std::uint64_t nextUniqueId = 16;
    const DescriptorBytes& lvid = volume_.Integrity();
    if (lvid.size() >= 80) {
        nextUniqueId = LoadUdf64(lvid.data() + 40);
        const std::uint64_t use = 80 + std::uint64_t{LoadLE32(lvid.data() + 72)} * 8;
        if (use + 40 <= lvid.size()) {
            info->fileCount = LoadLE32(lvid.data() + use + 32);
            info->directoryCount = LoadLE32(lvid.data() + use + 36);
        }
    }
    // A virtual allocation table's header holds the counts of its volume
    // (OSTA UDF 2.2.11); no unique ID already given may be handed out again.
    volume_.VatCounts(&info->fileCount, &info->directoryCount);
    info->nextUniqueId = std::max({nextUniqueId, highestUniqueId_ + 1, std::uint64_t{16}});

    info->volumeId = DecodeDString(lvd.data() + 84, 128);
    if (set.primary.size() >= 412) {
        const char* text = reinterpret_cast<const char*>(set.primary.data() + 389);
        info->applicationId = KString::FromUtf8(text, strnlen(text, 23));
        info->pvdLocation = LoadLE32(set.primary.data() + 12);
    }
    const DescriptorBytes& anchor = volume_.Anchor();
    info->mainSequence = {LoadLE32(anchor.data() + 16), LoadLE32(anchor.data() + 20)};
    info->reserveSequence = {LoadLE32(anchor.data() + 24), LoadLE32(anchor.data() + 28)};
    info->integritySequence = {LoadLE32(lvd.data() + 432), LoadLE32(lvd.data() + 436)};
    info->lvdLocation = LoadLE32(lvd.data() + 12);
    if (!set.partitions.empty()) {
        info->partitionStart = LoadLE32(set.partitions.front().data() + 188);
        info->partitionLength = LoadLE32(set.partitions.front().data() + 192);
    }
    info->fileSetLba = fileSetLba_;
    if (const auto& vat = volume_.VatEntry())
        info->vatEntryLba = vat->lba;
    for (const UDFPartition& p : volume_.Partitions())
        if (p.kind != PartitionKind::kMetadata)
            info->sparingTableLocation = p.kind == PartitionKind::kSparable ? p.sparingTableLocation : 0;

    if (volume_.MetadataMap() != kAbsoluteAddress) {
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
    if (root_) {
        info->rootEntryLba = root_->lba;
        if (const auto* alloc = root.GetAttributeAs<AllocAttributes>(AttrKeys::UDFAllocAttributes))
            if (!alloc->extents.Extents().empty())
                info->rootDirectoryStart = alloc->extents.Extents().front().location;
    }
    Attach(&root, AttrKeys::UDFSessionInfo, info);
}

}  // namespace FileSys::UDFLib
