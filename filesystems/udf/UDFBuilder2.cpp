/*
 * Lays out one session of a UDF 2.60 volume and then writes its structures into the image. The
 * constructor does the planning: it names the nodes, hands out unique IDs and finds places for
 * entries, directories and file data, keeping recorded places where it can. The results stand in
 * the nodes' build and allocation attributes and in the caller's session record. Build writes from
 * them, so the tree, that record and the image's sector count must stay unchanged in between.
 * Naming has to precede placing, because a directory's size depends on the names in it.
 */
#include "filesystems/udf/UDFBuilder2.h"

#include <set>
#include <vector>

#include "filesystems/tree/StreamDirectory.h"
#include "filesystems/tree/UndecodableNames.h"
#include "filesystems/udf/PhysicalPartition.h"
#include "filesystems/udf/UDFBuildAttribs.h"
#include "filesystems/udf/UDFDirectoryWriter.h"
#include "filesystems/udf/UDFPrimitives.h"
#include "filesystems/udf/UDFVolumeDescriptors.h"
#include "foundation/KException.h"
#include "foundation/KTime.h"
#include "foundation/KUniqueNameGenerator.h"
#include "foundation/NameFilters.h"
#include "foundation/ResultCode.h"

namespace FileSys::UDFLib {

namespace {

// Fixed places of the volume structures (OSTA UDF 2.2.3, 6.13): the
// recognition sequence at 16, the main sequence at 32, the integrity
// sequence at 128, the anchor at 256; the reserve sequence in the last 32
// sectors of the disc and the second anchor in its last sector.
constexpr std::uint32_t kRecognition = 16;
constexpr std::uint32_t kReserveFromEnd = 32;

// A continued volume's partition begins where its first session put it: the
// sectors in front of it are not taken again.
class ContinuedVolumeAllocator : public IImageAllocator {
public:
    explicit ContinuedVolumeAllocator(IImageAllocator& inner) : inner_(inner) {}

    ExtentList Allocate(std::uint32_t byteSize) override { return inner_.Allocate(byteSize); }
    ExtentList AllocateAligned(std::uint32_t kind, std::uint32_t byteSize, std::uint32_t alignment) override
    {
        return inner_.AllocateAligned(kind, byteSize, alignment);
    }
    // The first call is answered with an extent from sector 0 of the size asked for, without
    // telling the inner allocator; later calls pass through. PlaceData asks allocator_ directly,
    // so file data cannot receive this made-up extent.
    ExtentList Allocate64(std::uint64_t byteSize) override
    {
        if (skipped_)
            return inner_.Allocate64(byteSize);
        skipped_ = true;
        return ExtentList(0, byteSize);
    }
    std::uint32_t GetLastAllocated() const override { return inner_.GetLastAllocated(); }

private:
    IImageAllocator& inner_;
    bool skipped_ = false;
};

class UDFBuilder2 : public IUDFBuilder2 {
public:
    UDFBuilder2(Directory* root, FileSysImage2& image, std::unique_ptr<IImageAllocator> allocator,
                const UDFBuild2Options& options);

    // Entries and directories lie in the metadata partition, so its size is the one told, not that
    // of main_, which holds the file contents.
    std::uint64_t GetDataPartitionSize() const override { return meta_->SizeInBlocks(); }
    void Build() override;

private:
    // The node's build attribute linked to its allocation attribute, and its
    // unique ID (a node that has none yet takes the next one).
    UDFBuildAttribs& Link(FSObject* node, FSObject* parent, std::uint64_t uniqueId);
    void Name(Directory* directory);
    void NameStreams(FSObject* owner, std::uint64_t ownerId);
    void PlaceEntry(FSObject* node, bool alwaysNew);
    void PlaceDirectory(Directory* directory, bool streamDirectory);
    void PlaceStreams(FSObject* owner);
    void PlaceData(File* file);
    void PlaceFiles(Directory* directory);
    std::uint64_t NextUniqueId() { return options_.next->nextUniqueId++; }

    Directory* root_;
    FileSysImage2& image_;
    std::unique_ptr<IImageAllocator> allocator_;
    // Null in a first session. main_ is built on a reference to it, so it is declared before main_
    // and thereby destroyed after it.
    std::unique_ptr<IImageAllocator> continued_;
    UDFBuild2Options options_;
    std::unique_ptr<PhysicalPartition> main_;
    std::unique_ptr<MetaPartition> meta_;
    std::uint16_t descriptorVersion_ = 3;
    std::int64_t creationTime_;
    KString implementationId_;
    std::unique_ptr<UDFDirectoryWriter> writer_;
    LogicalAddress fileSet_;
    bool writeDescriptors_ = false;
    bool writeFileSet_ = false;
    std::uint32_t fileCount_ = 0;
    std::uint32_t directoryCount_ = 1;
    std::vector<File*> streamFiles_;
    std::set<File*> placed_;
};

UDFBuilder2::UDFBuilder2(Directory* root, FileSysImage2& image, std::unique_ptr<IImageAllocator> allocator,
                         const UDFBuild2Options& options)
    : root_(root), image_(image), allocator_(std::move(allocator)), options_(options),
      creationTime_(KTime::Now().GetTime())
{
    if (options.revision != 0x0260 || options.next == nullptr || !options.makeItem || allocator_ == nullptr)
        throw KException(Result::GeneralError, "The UDF 2.60 builder lacks its settings");
    const std::uint32_t count = image.SectorCount();
    // Guards the subtraction below: with the anchor at 256, 289 sectors is the least accepted, and
    // the reserve sequence then starts at 289 - 32 = 257, right behind the anchor.
    if (count <= kAnchorSector + kReserveFromEnd)
        throw KException(Result::GeneralError, "The medium's capacity is not set");
    implementationId_ = MakeImplementationId(options.applicationName);

    UDFSessionInfo& next = *options_.next;
    const UDFSessionInfo* previous = options_.previous;
    next.revision = 0x0260;
    next.mainSequence = {kSequenceBytes, kMainSequence};
    next.reserveSequence = {kSequenceBytes, count - kReserveFromEnd};
    next.integritySequence = {
            options.accessType == kAccessRewritable || options.accessType == kAccessOverwritable ? 8192u : 4096u,
            kIntegritySequence};
    next.fileSetExtentLength = 2048;
    // A continued volume whose descriptor sequences lie elsewhere gets new
    // ones together with the anchors that point at them.
    const bool first = previous == nullptr;
    // first is tested before previous is read, since previous is null then. A change of capacity
    // alone is enough to differ: at 1000 sectors the reserve sequence starts at 968, at 1100 it
    // starts at 1068.
    writeDescriptors_ = first || previous->mainSequence.length != next.mainSequence.length ||
                        previous->mainSequence.location != next.mainSequence.location ||
                        previous->reserveSequence.length != next.reserveSequence.length ||
                        previous->reserveSequence.location != next.reserveSequence.location;
    // Later sessions leave the recorded file set as it is. It names the root's entry, which
    // therefore has to keep its block; PlaceEntry sees to that for a recorded root.
    writeFileSet_ = first;

    IImageAllocator* base = allocator_.get();
    if (!first) {
        continued_ = std::make_unique<ContinuedVolumeAllocator>(*allocator_);
        base = continued_.get();
    }
    main_ = std::make_unique<PhysicalPartition>(image_, *base, 0x0260, 0, 0, options.accessType);
    if (first) {
        meta_ = std::make_unique<MetaPartition>(0x0260, main_.get(), 0, false, implementationId_);
    } else {
        if (!previous->metadataFile)
            throw KException(Result::IncompatibleImportedSession, "The continued volume has no metadata file");
        meta_ = std::make_unique<MetaPartition>(main_.get(), 0, previous->metadataFile.get(),
                                                previous->metadataMirror.get(), implementationId_,
                                                options.readRecorded);
    }
    const FileEntrySettings settings{true, 0x0260, descriptorVersion_};
    // The final false means that no write-once padding is added to directories. writer_ has to
    // exist before PlaceDirectory runs, which asks it for sizes.
    writer_ = std::make_unique<UDFDirectoryWriter>(image_, *meta_, settings, 0, implementationId_, false);

    // The root is its own parent, the mark by which the directory writer knows it, and Link does
    // not draw a new unique ID for it.
    Link(root_, root_, 0);
    Name(root_);
    // A first session's file set takes its block before the entries and directories do. A
    // continued session needs the address just for new volume descriptors.
    if (first)
        fileSet_ = meta_->Allocate(kAllocData, 2048, 1).GetStart();
    else if (writeDescriptors_)
        fileSet_ = meta_->ToLogical(previous->fileSetLba);
    PlaceEntry(root_, false);
    PlaceDirectory(root_, false);
    // Data are requested from the allocator in this order: listed files, the rest of the tree,
    // then named streams. A listed file must be a node of the tree, since PlaceData uses the
    // attributes that Name gave it.
    for (File* file : options_.files)
        if (placed_.insert(file).second)
            PlaceData(file);
    PlaceFiles(root_);
    for (File* stream : streamFiles_)
        PlaceData(stream);
    next.fileCount = fileCount_;
    next.directoryCount = directoryCount_;
}

// An ID passed in wins, which is how streams share their owner's; otherwise a recorded ID is kept
// and a node with 0 takes the next number. With the counter at 20, a new file gets 20 and leaves
// 21, while a file recorded as 17 stays 17. Place and extents are reset, so linking must be over
// before placing begins.
UDFBuildAttribs& UDFBuilder2::Link(FSObject* node, FSObject* parent, std::uint64_t uniqueId)
{
    UDFBuildAttribs& a = *GetOrCreateBuildAttribs(node);
    a.alloc = GetOrCreateAllocAttributes(node);
    if (node != root_ && a.alloc->uniqueId == 0 && uniqueId == 0)
        a.alloc->uniqueId = NextUniqueId();
    a.uniqueId = uniqueId != 0 ? uniqueId : a.alloc->uniqueId;
    a.parent = parent;
    a.icb = {};
    a.extents = {};
    return a;
}

// Names are made unique within one directory, so each level has its own generator. A directory
// takes its ID before its contents do.
void UDFBuilder2::Name(Directory* directory)
{
    KUniqueNameGenerator names(&kUDFNameLimits, &kUDFNameLimits, kUDFNameForm);
    for (FSObject* child : *directory) {
        UDFBuildAttribs& a = Link(child, directory, 0);
        const KString valid = MakeValidFileName(child->GetName(), true);
        if (Directory* sub = child->AsDirectory()) {
            names.AddDirName(valid, &a.name);
            ++directoryCount_;
            Name(sub);
        } else {
            names.AddFileName(valid, &a.name);
            ++fileCount_;
        }
        UndecodableNames::Written(*child, "UDF", a.name);
        NameStreams(child, a.uniqueId);
    }
}

// Streams that are not to be recorded get no build attributes here; PlaceStreams and the directory
// writer take that absence as the sign to skip them. Stream names are used as they stand, without
// filter or generator.
void UDFBuilder2::NameStreams(FSObject* owner, std::uint64_t ownerId)
{
    StreamDirectory* streams = StreamsToRecord(owner, options_.writeStreams);
    if (streams == nullptr)
        return;
    Link(streams, owner, ownerId);
    for (FSObject* stream : *streams) {
        UDFBuildAttribs& a = Link(stream, streams, ownerId);
        a.name = stream->GetName();
        if (File* file = stream->AsFile())
            streamFiles_.push_back(file);
    }
}

// A recorded entry keeps its address, and if it is marked as changed it is rewritten there. A new
// one gets a block and the dirty mark, without which the writer would pass it over. alwaysNew,
// used for streams, ignores the recorded address.
void UDFBuilder2::PlaceEntry(FSObject* node, bool alwaysNew)
{
    UDFBuildAttribs& a = *GetBuildAttribs(node);
    if (!alwaysNew && a.alloc->entryRecorded != 0) {
        a.icb = meta_->ToLogical(a.alloc->entryLba);
        return;
    }
    a.icb = meta_->Allocate(kAllocFileEntry, 2048, 1).GetStart();
    a.alloc->entryDirty = 1;
}

void UDFBuilder2::PlaceDirectory(Directory* directory, bool streamDirectory)
{
    UDFBuildAttribs& a = *GetBuildAttribs(directory);
    // A directory that takes a new child names its entry in new contents.
    for (FSObject* child : *directory)
        if (GetBuildAttribs(child)->alloc->entryRecorded == 0)
            a.alloc->dataDirty = 1;
    const std::uint32_t size = writer_->GetDirectorySize(directory, streamDirectory);
    const ExtentList& recorded = a.alloc->extents;
    // Recorded blocks are used again while the new contents fit. With 1800 bytes recorded there is
    // one block: 2000 bytes stay in it and only the length changes, while 2100 bytes go to a new
    // allocation, which marks the contents for writing.
    if (a.alloc->dataRecorded != 0 && !recorded.Extents().empty() &&
        (streamDirectory || BlocksOf(recorded.GetTotalSize()) * 2048 >= size)) {
        a.extents = ConvertExtents(recorded, meta_.get());
        if (!streamDirectory)
            a.extents.SetSize(size);
    } else {
        a.extents = meta_->Allocate(kAllocData, size, 1);
        a.alloc->dataDirty = 1;
    }
    // New contents, new entry: it holds their length and the count of
    // subdirectories, and an old entry would cut off the identifiers behind
    // the old length.
    if (a.alloc->dataDirty != 0)
        a.alloc->entryDirty = 1;
    for (FSObject* child : *directory) {
        PlaceEntry(child, streamDirectory);
        if (streamDirectory)
            continue;
        PlaceStreams(child);
        if (Directory* sub = child->AsDirectory())
            PlaceDirectory(sub, false);
    }
}

// Clearing dataRecorded makes PlaceDirectory allocate new contents for the stream directory, in
// line with the new entries for it and its streams.
void UDFBuilder2::PlaceStreams(FSObject* owner)
{
    StreamDirectory* streams = StreamsOf(owner);
    if (streams == nullptr || GetBuildAttribs(streams) == nullptr)
        return;
    PlaceEntry(streams, true);
    GetBuildAttribs(streams)->alloc->dataRecorded = 0;
    PlaceDirectory(streams, true);
}

void UDFBuilder2::PlaceData(File* file)
{
    UDFBuildAttribs& a = *GetBuildAttribs(file);
    // An empty file's entry holds one allocation descriptor of length 0
    // (as the UDF builder writes it), whichever session recorded it.
    a.extents = ExtentList(0, 0);
    if (file->HasNoSourcePath()) {
        // Recorded by an earlier session: the data stay where they are.
        if (a.alloc->dataRecorded != 0 && !a.alloc->extents.Extents().empty())
            a.extents = ConvertExtents(a.alloc->extents, main_.get());
        return;
    }
    a.alloc->entryDirty = 1;
    if (file->GetSize() == 0)
        return;
    // The allocator may answer with several extents, and each becomes a burn item of its own.
    // Extents of 4096 and 1000 bytes give the ranges [0, 4096) and [4096, 5096) of the file; the
    // file's location is the start of the first.
    a.extents = ConvertExtents(allocator_->Allocate64(file->GetSize()), main_.get());
    file->SetLocation(main_->ToLba(a.extents.GetStart()));
    std::uint64_t offset = 0;
    for (const Extent& e : a.extents.Extents()) {
        image_.AddItemPart(main_->ToLba({e.location, 0}), options_.makeItem(*file, offset, e.length));
        offset += e.length;
    }
}

// A directory's own files come before those of its subdirectories, so their data are requested one
// after another.
void UDFBuilder2::PlaceFiles(Directory* directory)
{
    for (FSObject* child : *directory)
        if (File* file = child->AsFile(); file != nullptr && placed_.insert(file).second)
            PlaceData(file);
    for (FSObject* child : *directory)
        if (Directory* sub = child->AsDirectory())
            PlaceFiles(sub);
}

void UDFBuilder2::Build()
{
    const UDFSessionInfo& next = *options_.next;
    WriteVolumeRecognitionSequence(image_, kRecognition, descriptorVersion_);
    if (writeFileSet_)
        writer_->WriteFileSet(fileSet_, options_.volumeLabel, GetBuildAttribs(root_)->icb);
    writer_->WriteDirectoryTree(root_);
    meta_->WriteStructures(image_);

    if (writeDescriptors_) {
        VolumeContext volume;
        volume.image = &image_;
        volume.descriptorVersion = descriptorVersion_;
        volume.revision = 0x0260;
        volume.partitionContentsFlags = options_.partitionContentsFlags;
        volume.accessType = options_.accessType;
        volume.volumeLabel = options_.volumeLabel;
        volume.mainPartition = main_.get();
        volume.secondPartition = meta_.get();
        volume.fileSet = fileSet_;
        volume.integrityLength = next.integritySequence.length;
        volume.integrityLocation = next.integritySequence.location;
        volume.creationTime = creationTime_;
        volume.sixteenBitNames = true;
        volume.implementationId = implementationId_;
        WriteVolumeDescriptorSequence(volume, next.mainSequence.location);
        WriteVolumeDescriptorSequence(volume, next.reserveSequence.location);
    }

    IntegrityContext integrity;
    integrity.image = &image_;
    integrity.descriptorVersion = descriptorVersion_;
    // The constructor has handed out its last ID by now, so this number lies above those it gave.
    integrity.nextUniqueId = next.nextUniqueId;
    integrity.revision = 0x0260;
    integrity.fileCount = next.fileCount;
    integrity.directoryCount = next.directoryCount;
    integrity.mainPartition = main_.get();
    integrity.secondPartition = meta_.get();
    integrity.implementationId = implementationId_;
    WriteIntegritySequence(integrity, next.integritySequence.location);

    if (writeDescriptors_) {
        WriteAnchor(image_, kAnchorSector, next.mainSequence.location, next.reserveSequence.location,
                    descriptorVersion_);
        WriteAnchor(image_, image_.SectorCount() - 1, next.mainSequence.location, next.reserveSequence.location,
                    descriptorVersion_);
    }
}

}  // namespace

// The whole layout happens in this call, so allocation failures surface here; a file with too many
// extents for its entry is found only when Build writes that entry. The options are copied, but
// next stays a pointer that Build reads again, so the record must live until then.
std::unique_ptr<IUDFBuilder2> CreateUDFBuilder2(Directory* root, FileSysImage2& image,
                                                std::unique_ptr<IImageAllocator> allocator,
                                                const UDFBuild2Options& options)
{
    return std::make_unique<UDFBuilder2>(root, image, std::move(allocator), options);
}

}  // namespace FileSys::UDFLib
