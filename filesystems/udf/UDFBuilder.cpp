/*
 * Lays out and writes one session of a UDF volume for a directory tree. The constructor does the
 * planning: it makes the partitions, gives the nodes names and unique IDs, and allocates file
 * entries and directory contents, keeping the results in the nodes' build attributes. The caller's
 * file list then goes through PrepareFiles, DataEnd and AddTail tell how far the session will
 * reach, and AllocateFiles places the data. Build comes last and writes the structures from those
 * results. The steps share one allocator, so their order shapes the order on the disc.
 */
#include "filesystems/udf/UDFBuilder.h"

#include "filesystems/tree/StreamDirectory.h"
#include "filesystems/tree/UndecodableNames.h"
#include "filesystems/udf/MetaPartition.h"
#include "filesystems/udf/UDFBuildAttribs.h"
#include "filesystems/udf/UDFOptions.h"
#include "filesystems/udf/UDFPrimitives.h"
#include "filesystems/udf/UDFVolumeDescriptors.h"
#include "filesystems/udf/VirtualPartition.h"
#include "foundation/KException.h"
#include "foundation/KTime.h"
#include "foundation/KUniqueNameGenerator.h"
#include "foundation/NameFilters.h"
#include "foundation/ResultCode.h"

namespace FileSys::UDFLib {

namespace {

// The reserve sequence's fixed place from the session's first sector (OSTA
// UDF 6.9), behind the main sequence (kMainSequence).
constexpr std::uint32_t kReserveSequence = 96;

// Creates a missing attribute, so it cannot serve to ask whether a node has one; AllocateStreams
// and AllocateFiles use GetBuildAttribs for that.
UDFBuildAttribs& Attribs(FSObject* node) { return *GetOrCreateBuildAttribs(node); }

}  // namespace

std::unique_ptr<UDFBuilder> CreateUDFBuilder(Directory* root, IImage& image, const UDFBuildOptions& options)
{
    return std::make_unique<UDFBuilder>(root, image, options);
}

UDFBuilder::UDFBuilder(Directory* root, IImage& image, const UDFBuildOptions& options)
    : root_(root), image_(image), options_(options), revision_(static_cast<std::uint16_t>(options.revision)),
      descriptorVersion_(DescriptorVersion(static_cast<std::uint16_t>(options.revision))),
      creationTime_(KTime::Now().GetTime())
{
    if (options.partitionType < kPartitionPhysical || options.partitionType > kPartitionSparable)
        throw KException(Result::InvalidUdfVersion, "Unknown UDF partition type");
    if (const int code = ValidateUDFOptions(options.revision, options.partitionType, options.writeStreams))
        throw KException(code, "UDF revision and partition type do not go together");
    allocator_ = std::make_unique<StdImageAllocator>(image.StartLba());
    settings_ = {options.sixteenBitNames, revision_, descriptorVersion_};
    implementationId_ = MakeImplementationId(options.applicationName);
    Prepare();
}

UDFBuilder::~UDFBuilder() = default;

// The partitions come first because their constructors take the leading sectors from the
// allocator. Names follow, as directory sizes are asked for once the children are named; then come
// the file set, the root's entry and the tree.
void UDFBuilder::Prepare()
{
    const std::uint32_t s = StartLba();
    if (options_.partitionType == kPartitionSparable)
        main_ = std::make_unique<SparablePartition>(image_, *allocator_, revision_, s, options_.reservedSectors,
                                                    options_.accessType);
    else
        main_ = std::make_unique<PhysicalPartition>(image_, *allocator_, revision_, s, options_.reservedSectors,
                                                    options_.accessType);
    // A virtual partition takes precedence, so no metadata partition is made beside it even from
    // revision 2.50.
    if (options_.partitionType == kPartitionVirtual) {
        auto vat = std::make_unique<VirtualPartition>(revision_, s, main_.get(), options_.volumeLabel,
                                                      options_.sixteenBitNames, implementationId_);
        virtual_ = vat.get();
        second_ = std::move(vat);
    } else if (revision_ >= 0x0250) {
        second_ = std::make_unique<MetaPartition>(revision_, main_.get(), s, options_.metadataFlag != 0,
                                                  implementationId_);
    }
    data_ = second_ ? second_.get() : main_.get();
    const bool writeOnce = virtual_ != nullptr || options_.accessType == kAccessWriteOnce;
    writer_ = std::make_unique<UDFDirectoryWriter>(image_, *data_, settings_, options_.defaultIcbFlags,
                                                   implementationId_, writeOnce);

    UDFBuildAttribs& root = Attribs(root_);
    root.name = root_->GetName();
    root.uniqueId = 0;
    root.parent = root_;
    root.alloc = nullptr;
    NameChildren(root_);
    // Must follow NameChildren: the counts are final only now, and the ID taken is the first one
    // behind the tree's.
    if (virtual_ != nullptr)
        virtual_->SetCounts(nextUniqueId_++, directoryCount_, fileCount_);

    // Fixed places in the sectors the main partition took at its construction, so they need no
    // allocation.
    mainVds_ = s + kMainSequence;
    reserveVds_ = s + kReserveSequence;
    integrity_ = s + kIntegritySequence;
    fileSetBlocks_ = revision_ == 0x0102 ? 2 : 1;  // descriptor and terminator at 1.02
    fileSet_ = data_->Allocate(kAllocData, fileSetBlocks_ * kBlockSize, 1).GetStart();
    root.icb = data_->Allocate(kAllocFileEntry, kBlockSize, 1).GetStart();
    AllocateDirectory(root_, false);
}

// An ID is taken before descending, so IDs run depth first: a directory d holding f, followed by
// its sibling g, gives d, f and g consecutive IDs. Names need to differ within one directory,
// hence a new generator for each call.
void UDFBuilder::NameChildren(Directory* directory)
{
    KUniqueNameGenerator names(&kUDFNameLimits, &kUDFNameLimits, kUDFNameForm);
    for (FSObject* child : *directory) {
        UDFBuildAttribs& a = Attribs(child);
        a.alloc = nullptr;
        a.parent = directory;
        a.icb = {};
        a.extents = {};
        const KString valid = MakeValidFileName(child->GetName(), options_.sixteenBitNames);
        a.uniqueId = nextUniqueId_++;
        if (File* file = child->AsFile()) {
            names.AddFileName(valid, &a.name);
            UndecodableNames::Written(*child, "UDF", a.name);
            if (file->HasNoSourcePath()) {
                // Recorded by an earlier session: the data stay where they are.
                const auto* alloc = child->GetAttributeAs<AllocAttributes>(AttrKeys::UDFAllocAttributes);
                // A recorded attribute may list several extents; without one the file counts as a
                // single run of its size from its location. Both are converted by the main
                // partition, which holds file data even when entries live in the second.
                a.extents = alloc != nullptr && alloc->dataRecorded != 0
                                    ? ConvertExtents(alloc->extents, main_.get())
                                    : MakeExtents(file->GetLocation(), file->GetSize(), main_.get());
            }
            ++fileCount_;
        } else if (Directory* sub = child->AsDirectory()) {
            names.AddDirName(valid, &a.name);
            UndecodableNames::Written(*child, "UDF", a.name);
            ++directoryCount_;
            NameChildren(sub);
        }
        NameStreams(child, a.uniqueId);
    }
}

// Streams and their directory share the owner's ID, take none of their own and are not counted as
// files. Stream names are used as they stand, without the generator.
void UDFBuilder::NameStreams(FSObject* owner, std::uint64_t ownerId)
{
    StreamDirectory* streams = StreamsToRecord(owner, options_.writeStreams);
    if (streams == nullptr)
        return;
    UDFBuildAttribs& sd = Attribs(streams);
    sd.uniqueId = ownerId;
    sd.parent = owner;
    sd.alloc = nullptr;
    sd.icb = {};
    sd.extents = {};
    for (FSObject* stream : *streams) {
        UDFBuildAttribs& a = Attribs(stream);
        a.name = stream->GetName();
        a.uniqueId = ownerId;
        a.parent = streams;
        a.alloc = nullptr;
        a.icb = {};
        a.extents = {};
    }
}

// The caller must have allocated the directory's own entry. Its contents are allocated first, then
// for each child the entry, its streams and, for a subdirectory, the whole subtree.
void UDFBuilder::AllocateDirectory(Directory* directory, bool streamDirectory)
{
    // Under a virtual partition directory contents are data of the base
    // partition; every entry is a virtual block.
    IPartition& contents = virtual_ != nullptr ? *main_ : *data_;
    Attribs(directory).extents =
            contents.Allocate(kAllocData, writer_->GetDirectorySize(directory, streamDirectory), 1);
    for (FSObject* child : *directory) {
        Attribs(child).icb = data_->Allocate(kAllocFileEntry, kBlockSize, 1).GetStart();
        // Entries inside a stream directory get no streams or subtrees of their own.
        if (streamDirectory)
            continue;
        AllocateStreams(child);
        if (Directory* sub = child->AsDirectory())
            AllocateDirectory(sub, false);
    }
}

void UDFBuilder::AllocateStreams(FSObject* owner)
{
    StreamDirectory* streams = StreamsOf(owner);
    if (streams == nullptr || GetBuildAttribs(streams) == nullptr)
        return;
    Attribs(streams).icb = data_->Allocate(kAllocFileEntry, kBlockSize, 1).GetStart();
    AllocateDirectory(streams, true);
}

// Appends the stream files to the caller's list, so that DataEnd and AllocateFiles treat them like
// other files; it has to run before those.
void UDFBuilder::PrepareFiles(std::vector<File*>& files)
{
    if (!options_.writeStreams)
        return;
    std::vector<Directory*> pending{root_};
    while (!pending.empty()) {
        Directory* directory = pending.back();
        pending.pop_back();
        for (FSObject* child : *directory) {
            if (Directory* sub = child->AsDirectory())
                pending.push_back(sub);
            if (StreamDirectory* streams = StreamsOf(child))
                for (FSObject* stream : *streams)
                    if (File* file = stream->AsFile())
                        files.push_back(file);
        }
    }
}

// Predicts the end of the file data without allocating. An empty file counts as one sector and a
// file already recorded as none: from 1000, new files of 5000 and 0 bytes give 1004.
std::uint64_t UDFBuilder::DataEnd(const std::vector<File*>& files) const
{
    std::uint64_t end = StartLba() + main_->SizeInBlocks();
    for (const File* file : files) {
        if (!file->HasNoSourcePath())
            end += file->GetSize() == 0 ? 1 : BlocksOf(file->GetSize());
    }
    return end;
}

void UDFBuilder::AddTail(SessionTail& tail) const
{
    // Same order as in Build: the partition's structures, then one sector for the closing anchor,
    // which a session with a virtual partition does not get.
    data_->AddTail(tail);
    if (virtual_ == nullptr)
        tail.Add(1);
}

std::uint64_t UDFBuilder::AllocateFiles(const std::vector<File*>& files)
{
    for (File* file : files) {
        if (file->HasNoSourcePath())
            continue;
        // A listed file outside the tree (a padding file) takes its sectors
        // but no entry names it.
        const ExtentList extents = ConvertExtents(allocator_->Allocate64(file->GetSize()), main_.get());
        // The file keeps the absolute sector, the build attribute the partition's blocks.
        file->SetLocation(main_->ToLba(extents.GetStart()));
        if (UDFBuildAttribs* a = GetBuildAttribs(file)) {
            a->extents = extents;
            writer_->CheckFileEntry(file);
        }
    }
    return StartLba() + main_->SizeInBlocks();
}

std::uint64_t UDFBuilder::GetDataPartitionSize() const { return data_->SizeInBlocks(); }

void UDFBuilder::Build()
{
    const std::uint32_t s = StartLba();
    WriteVolumeRecognitionSequence(image_, vrsLocation_, descriptorVersion_);
    writer_->WriteFileSet(fileSet_, options_.volumeLabel, GetBuildAttribs(root_)->icb);
    // Entries are left to be produced on reading just for a plain physical partition without
    // streams; otherwise, or when Make returns null, the tree is written here.
    if (options_.entriesOnRead && options_.partitionType == kPartitionPhysical && second_ == nullptr &&
        !options_.writeStreams)
        entrySource_ = UDFEntrySectors::Make(root_, writer_, main_, allocator_);
    if (entrySource_ == nullptr)
        writer_->WriteDirectoryTree(root_);
    // Has to precede the descriptors: a sparable partition learns its table locations here, and
    // its map and length throw without them.
    data_->WriteStructures(image_);
    // The image reaches the last sector allocated, so that the partition
    // and the closing anchor cover space whose end no structure wrote (the
    // end of a metadata mirror or of a spare area).
    const std::uint32_t lastAllocated = allocator_->GetLastAllocated();
    const std::uint32_t sectors = image_.SectorCount();
    if (sectors == IImage::kNotLaidOut)
        throw KException(Result::GeneralError, "Image end is not set");
    // lastAllocated - s is an index from 0, so equality already lies past the end: with 1000
    // sectors from 0, sector 1000 needs the write.
    if (lastAllocated - s >= sectors)
        image_.Write(lastAllocated, nullptr, false);

    VolumeContext volume;
    volume.image = &image_;
    volume.descriptorVersion = descriptorVersion_;
    volume.revision = revision_;
    volume.partitionContentsFlags = options_.partitionContentsFlags;
    volume.accessType = options_.accessType;
    volume.volumeLabel = options_.volumeLabel;
    volume.mainPartition = main_.get();
    volume.secondPartition = second_.get();
    volume.fileSet = fileSet_;
    volume.integrityLength = options_.accessType >= kAccessRewritable ? 8192 : 4096;
    volume.integrityLocation = integrity_;
    volume.creationTime = creationTime_;
    volume.sixteenBitNames = options_.sixteenBitNames;
    volume.implementationId = implementationId_;
    // Both sequences are written from the same context, so that the reserve can stand in for the
    // main one.
    WriteVolumeDescriptorSequence(volume, mainVds_);
    WriteVolumeDescriptorSequence(volume, reserveVds_);

    IntegrityContext integrity;
    integrity.image = &image_;
    integrity.descriptorVersion = descriptorVersion_;
    integrity.nextUniqueId = nextUniqueId_;
    integrity.revision = revision_;
    integrity.fileCount = fileCount_;
    integrity.directoryCount = directoryCount_;
    integrity.mainPartition = main_.get();
    integrity.secondPartition = second_.get();
    integrity.secondIsVirtual = virtual_ != nullptr;
    integrity.implementationId = implementationId_;
    WriteIntegritySequence(integrity, integrity_);

    WriteAnchor(image_, s + kAnchorSector, mainVds_, reserveVds_, descriptorVersion_);
    // A write-once session under a virtual partition stays appendable: its
    // only anchor is the one at 256 (OSTA UDF 6.10.2); one 256 sectors before
    // the table's entry would lie inside the partition space.
    if (virtual_ != nullptr)
        return;
    // Read again because the writes above may have extended the image. s + count is one past the
    // last sector, where the anchor goes, and must fit 32 bits.
    const std::uint64_t count = image_.SectorCount();
    if (count == IImage::kNotLaidOut || s + count > 0xFFFFFFFFull)
        throw KException(Result::GeneralError, "Logical block address is out of range");
    // The second anchor ends the session.
    WriteAnchor(image_, static_cast<std::uint32_t>(s + count), mainVds_, reserveVds_, descriptorVersion_);
}

}  // namespace FileSys::UDFLib
