/*
 * Turns a tree whose layout is settled into UDF file entries, directory contents and the file set
 * descriptor. Nothing is allocated here: names, unique IDs, entry addresses and extents come from
 * the nodes' build attributes, which must be complete first. One routine both measures and writes
 * directory contents, so the size used for allocation matches the bytes produced. The tree walk
 * writes a directory before its children and leaves out what is not marked as changed. A single
 * entry builder is set up anew for each entry, so entries are made one at a time.
 */
#include "filesystems/udf/UDFDirectoryWriter.h"

#include <sys/stat.h>

#include <cstring>
#include <vector>

#include "filesystems/tree/FileTree.h"
#include "filesystems/tree/StreamDirectory.h"
#include "filesystems/udf/UDFBuildAttribs.h"
#include "filesystems/udf/UDFPrimitives.h"
#include "foundation/KException.h"
#include "foundation/KFile.h"
#include "foundation/ResultCode.h"

namespace FileSys::UDFLib {

namespace {

constexpr std::uint32_t kTagBytes = sizeof(DescriptorTag);

const UDFBuildAttribs& AttribsOf(const FSObject* node)
{
    const UDFBuildAttribs* attribs = GetBuildAttribs(node);
    if (attribs == nullptr)
        throw KException(Result::GeneralError, "Node without UDF layout");
    return *attribs;
}

bool IsHidden(const FSObject* node) { return (node->GetAttributes() & kAttrHidden) != 0; }

// The writer skips what an earlier session recorded and nobody changed.
bool EntryClean(const UDFBuildAttribs& a) { return a.alloc != nullptr && a.alloc->entryDirty == 0; }
// A node without allocation attributes counts as changed, so a layout that keeps none is written
// in full.
bool ContentsClean(const UDFBuildAttribs& a) { return a.alloc != nullptr && a.alloc->dataDirty == 0; }

}  // namespace

UDFDirectoryWriter::UDFDirectoryWriter(IImage& image, const IPartition& dataPartition,
                                       const FileEntrySettings& settings, std::uint16_t defaultIcbFlags,
                                       const KString& implementationId, bool writeOnce)
    : image_(image), data_(dataPartition), settings_(settings), implementationId_(implementationId),
      writeOnce_(writeOnce), entry_(CreateFileEntryBuilder(settings.revision, defaultIcbFlags, implementationId))
{
}

// Revision 1.02 puts a terminating descriptor in the block behind the file set, so there the
// caller must have two blocks reserved; otherwise one is enough. The tags carry the block number
// within the partition, while the write goes to the LBA.
void UDFDirectoryWriter::WriteFileSet(LogicalAddress fileSet, const KString& volumeLabel, LogicalAddress rootEntry)
{
    FileSetDescriptor d{};
    d.recordingTime = UDFTimestamp::FromTime(KTime::Now().GetTime());
    d.interchangeLevel = 3;
    d.maximumInterchangeLevel = 3;
    d.characterSetList = 1;
    d.maximumCharacterSetList = 1;
    d.logicalVolumeIdentifierCharset = MakeCS0();
    WriteDString(d.logicalVolumeIdentifier, volumeLabel, sizeof d.logicalVolumeIdentifier, settings_.sixteenBitNames);
    d.fileSetCharset = MakeCS0();
    WriteDString(d.fileSetIdentifier, volumeLabel, sizeof d.fileSetIdentifier, settings_.sixteenBitNames);
    d.rootDirectoryIcb.length = kBlockSize;
    d.rootDirectoryIcb.location.block = rootEntry.block;
    d.rootDirectoryIcb.location.partition = rootEntry.partition;
    d.domainIdentifier = MakeDomainRegid(settings_.revision);
    WriteRecord(image_, data_.ToLba(fileSet), d, kTagFileSet, settings_.descriptorVersion, fileSet.block);
    if (settings_.revision == 0x0102) {
        const LogicalAddress next{fileSet.block + 1, fileSet.partition};
        WriteRecord(image_, data_.ToLba(next), TerminatingDescriptor{}, kTagTerminating, settings_.descriptorVersion,
                    next.block);
    }
}

// With out null the same steps run without storing anything, and blockOf may be null. Otherwise
// out has to be zeroed, since the rounding bytes behind a name are not written, and blockOf turns
// the index of a contents block into a block of the partition.
std::uint32_t UDFDirectoryWriter::Serialize(const Directory* directory, bool streamDirectory, std::uint8_t* out,
                                            const std::function<std::uint32_t(std::uint32_t)>* blockOf) const
{
    const UDFBuildAttribs& self = AttribsOf(directory);
    const Regid padOwner = MakeRegid(implementationId_);
    std::uint32_t at = 0;
    const std::size_t children = directory->GetChildCount();
    std::size_t left = children + 1;  // identifiers still to come, this one included
    auto emit = [&](const FSObject* target, std::uint8_t characteristics, const KString* name, std::uint64_t id) {
        // Reaches 0 in the last identifier, which needs no padding because no tag follows it.
        --left;
        const std::uint32_t nameBytes =
                name != nullptr ? WriteCompressedName(nullptr, *name, settings_.sixteenBitNames) : 0;
        std::uint32_t useBytes = 0;
        // Rounds up to a multiple of 4: with the 38-byte head, the nameless parent takes 40 bytes
        // and a 6-byte name makes 44.
        std::uint32_t size = (sizeof(FileIdentifierHead) + nameBytes + 3) / 4 * 4;
        // On write-once media the next identifier's tag must not cross a
        // block boundary: this one grows by an implementation use field (an
        // entity identifier of 32 bytes, OSTA UDF 2.3.4.4), which moves the
        // next tag 17 to 31 bytes into the following block.
        if (writeOnce_ && left != 0 && (at + size) % kBlockSize > kBlockSize - kTagBytes) {
            // A next tag at offset 2032 still ends at 2048 and needs nothing. At 2036 it would
            // cross, and the 32 bytes put it at offset 20 of the following block.
            useBytes = sizeof(Regid);
            size += useBytes;
        }
        if (out != nullptr) {
            const UDFBuildAttribs& t = AttribsOf(target);
            FileIdentifierHead h{};
            h.fileVersionNumber = 1;
            h.characteristics = characteristics;
            h.identifierLength = static_cast<std::uint8_t>(nameBytes);
            h.icb.length = kBlockSize;
            h.icb.location.block = t.icb.block;
            h.icb.location.partition = t.icb.partition;
            StoreLE32(h.icb.implementationUse + kLongAdUniqueId, static_cast<std::uint32_t>(id));
            h.implementationUseLength = static_cast<std::uint16_t>(useBytes);
            // Implementation use comes before the name. The tag is finished last, once the bytes
            // behind it are in place, and carries the block in which the identifier begins: one at
            // byte 4100 belongs to the third block of the contents, index 2.
            std::uint8_t* fid = out + at;
            std::uint32_t p = PutRecord(fid, 0, h);
            if (useBytes != 0)
                p = PutRecord(fid, p, padOwner);
            if (name != nullptr)
                WriteCompressedName(fid + p, *name, settings_.sixteenBitNames);
            UDFDescriptorTag::Finish(fid, size, kTagFileIdentifier, settings_.descriptorVersion,
                                     (*blockOf)(at / kBlockSize));
        }
        at += size;
    };

    // The parent: the directory's parent node, the directory itself for the
    // root; a stream directory names its file.
    const FSObject* parent = self.parent != nullptr ? self.parent : directory;
    const bool ownId = streamDirectory || parent == directory;
    emit(parent,
         static_cast<std::uint8_t>(
                 (streamDirectory ? kCharacteristicParent : kCharacteristicParent | kCharacteristicDirectory) |
                 (IsHidden(directory) ? kCharacteristicHidden : 0)),
         nullptr, ownId ? self.uniqueId : AttribsOf(parent).uniqueId);
    // From 2.00 on, the children's identifiers carry their unique IDs, below that 0; the parent's
    // identifier is given one in either case.
    const bool childIds = settings_.revision >= 0x0200;
    // Files come first and directories second. The order affects the size through the padding, so
    // measuring and writing must walk alike.
    for (int pass = 0; pass < 2; ++pass)
        for (const FSObject* child : *directory) {
            if ((child->IsFile() != 0) != (pass == 0))
                continue;
            const UDFBuildAttribs& c = AttribsOf(child);
            const std::uint8_t kind = pass == 0 ? 0 : kCharacteristicDirectory;
            emit(child, static_cast<std::uint8_t>(kind | (IsHidden(child) ? kCharacteristicHidden : 0)), &c.name,
                 childIds ? c.uniqueId : 0);
        }
    return at;
}

std::uint32_t UDFDirectoryWriter::GetDirectorySize(const Directory* directory, bool streamDirectory) const
{
    return Serialize(directory, streamDirectory, nullptr, nullptr);
}

std::uint32_t UDFDirectoryWriter::WriteFileIdentifiers(const Directory* directory, std::uint8_t* buffer,
                                                       std::uint32_t room, bool streamDirectory,
                                                       const std::function<std::uint32_t(std::uint32_t)>& blockOf) const
{
    if (GetDirectorySize(directory, streamDirectory) > room)
        throw KException(Result::GeneralError, KString());
    return Serialize(directory, streamDirectory, buffer, &blockOf);
}

// The whole path is compared, so files directly in those folders count and files in a folder below
// them do not.
bool UDFDirectoryWriter::IsBlurayStreamFile(const FSObject* file)
{
    const Directory* parent = file->GetParent();
    if (parent == nullptr)
        return false;
    const KString path = parent->GetFullPath();
    return path == u"\\\\BDMV\\STREAM" || path == u"\\\\BDAV\\STREAM";
}

Directory* UDFDirectoryWriter::StreamDirectoryOf(const FSObject* node)
{
    return node->GetAttributeAs<StreamDirectory>(AttrKeys::StreamDirectory);
}

// Returns the shared builder, so the reference holds this node's settings only until the next
// call, one through CheckFileEntry included. SetExtents gets the address of the node's own list,
// which has to stay until the entry is written.
FileEntryBuilder& UDFDirectoryWriter::SetUpEntry(const FSObject* node, EntryKind kind)
{
    const UDFBuildAttribs& a = AttribsOf(node);
    FileEntryBuilder& b = *entry_;
    b.Reset();
    b.SetExtents(&a.extents);
    b.SetUniqueId(a.uniqueId);
    // A short allocation descriptor has no partition number and can only point into the partition
    // of the entry itself. File data in the main partition behind an entry in the metadata
    // partition therefore need the long form.
    b.SetShortAllocation(a.icb.partition == a.extents.GetPartition());
    switch (kind) {
    case EntryKind::kFile:
        b.SetFileType(settings_.revision > 0x0200 && IsBlurayStreamFile(node) ? kFileTypeRealTime : kFileTypeData);
        b.SetTimes(*node->GetTimes());
        b.SetStreamDirectory(StreamDirectoryOf(node));
        // A file an earlier session embedded in its entry is embedded again.
        if (const File* file = node->AsFile(); file != nullptr && file->HasNoSourcePath())
            if (const auto* alloc = node->GetAttributeAs<AllocAttributes>(AttrKeys::UDFAllocAttributes);
                alloc != nullptr && alloc->dataRecorded != 0 && alloc->embeddedOffset != 0)
                b.SetEmbeddedData(&alloc->embeddedData);
        break;
    case EntryKind::kDirectory:
        b.SetFileType(kFileTypeDirectory);
        // Counts the identifiers that lead to the entry: one in the parent directory and the
        // parent identifier in each subdirectory, so three subdirectories give 4.
        b.SetLinkCount(static_cast<std::uint16_t>(CountSubdirectories(node->AsDirectory(), false) + 1));
        b.SetTimes(*node->GetTimes());
        b.SetStreamDirectory(StreamDirectoryOf(node));
        break;
    case EntryKind::kStreamDirectory:
        b.SetFileType(kFileTypeStreamDirectory);
        b.SetLinkCount(0);
        b.SetExtendedAttributes(false);
        break;
    case EntryKind::kNamedStream: {
        b.SetFileType(kFileTypeData);
        b.AddICBFlags(kIcbFlagStream);
        b.SetExtendedAttributes(false);
        struct stat st {};
        // Times come from the source file on the host; without a source, or when its status cannot
        // be read, the builder stays as Reset left it in this respect and the entry is made all
        // the same.
        if (const File* file = node->AsFile();
            file != nullptr && !file->GetSourcePath().IsEmpty() && KFile::Stat(file->GetSourcePath(), &st) == 0)
            b.SetTimes(FSTimes(st.st_mtime, st.st_mtime, st.st_atime));
        break;
    }
    }
    return b;
}

void UDFDirectoryWriter::CheckFileEntry(const FSObject* file) { CheckExtents(file, SetUpEntry(file, EntryKind::kFile)); }

// The room depends on how b was set up, since a long allocation descriptor takes 16 bytes and a
// short one 8; b must therefore hold this file's settings. A count equal to the capacity passes.
void UDFDirectoryWriter::CheckExtents(const FSObject* file, const FileEntryBuilder& b)
{
    const ExtentList& extents = AttribsOf(file).extents;
    const std::uint32_t capacity = b.ExtentCapacity(kBlockSize);
    if (extents.Extents().size() <= capacity)
        return;
    throw KException(Result::FileTooBig,
                     KString::FromFormat("the file %s is too large for its UDF file entry (%llu bytes in %zu "
                                         "extents of at most %u bytes; the entry holds %u extents)",
                                         file->GetFullPath().ToUtf8().c_str(),
                                         static_cast<unsigned long long>(extents.GetTotalSize()),
                                         extents.Extents().size(), ExtentList::kMaxExtentBytes, capacity));
}

void UDFDirectoryWriter::MakeEntry(const FSObject* node, EntryKind kind, std::uint8_t* out)
{
    FileEntryBuilder& b = SetUpEntry(node, kind);
    if (kind == EntryKind::kFile)
        CheckExtents(node, b);
    b.Write(AttribsOf(node).icb.block, out, kBlockSize);
}

void UDFDirectoryWriter::WriteEntry(const FSObject* node, EntryKind kind)
{
    SectorPtr sector = MakeSector();
    MakeEntry(node, kind, sector->data());
    image_.Write(data_.ToLba(AttribsOf(node).icb), std::move(sector), false);
}

// Makes an entry into the caller's buffer, which may hold old bytes, hence the clearing. It tells
// only files and directories apart, so stream directories and named streams cannot be made through
// it.
void UDFDirectoryWriter::MakeTreeEntry(const FSObject* node, std::uint8_t* out)
{
    std::memset(out, 0, kBlockSize);
    MakeEntry(node, node->AsDirectory() != nullptr ? EntryKind::kDirectory : EntryKind::kFile, out);
}

// blocks receives the partition block of each piece of the contents in order: extents of 4096
// bytes at 10 and 500 bytes at 40 give 10, 11, 40 and a room of 6144 bytes. The unused tail stays
// zero.
std::vector<std::uint8_t> UDFDirectoryWriter::MakeContents(const Directory* directory, bool streamDirectory,
                                                           std::vector<std::uint32_t>& blocks) const
{
    const UDFBuildAttribs& a = AttribsOf(directory);
    blocks.clear();
    for (const Extent& e : a.extents.Extents())
        for (std::uint64_t i = 0; i < BlocksOf(e.length); ++i)
            blocks.push_back(e.location + static_cast<std::uint32_t>(i));
    const auto room = static_cast<std::uint32_t>(blocks.size() * kBlockSize);
    std::vector<std::uint8_t> contents(room);
    const std::uint32_t written = WriteFileIdentifiers(directory, contents.data(), room, streamDirectory,
                                                       [&](std::uint32_t i) { return blocks.at(i); });
    // The entry tells the extents' length, so contents of another size, as from a tree changed
    // since placement, must not be written: for the extents above, exactly 4596 bytes have to come
    // out.
    if (written != a.extents.GetTotalSize())
        throw KException(Result::GeneralError, "Directory size differs from its allocation");
    return contents;
}

void UDFDirectoryWriter::WriteDirectory(Directory* directory, bool streamDirectory)
{
    const UDFBuildAttribs& a = AttribsOf(directory);
    if (!EntryClean(a))
        WriteEntry(directory, streamDirectory ? EntryKind::kStreamDirectory : EntryKind::kDirectory);
    if (ContentsClean(a))
        return;
    std::vector<std::uint32_t> blocks;
    const std::vector<std::uint8_t> contents = MakeContents(directory, streamDirectory, blocks);
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        SectorPtr sector = MakeSector();
        std::memcpy(sector->data(), contents.data() + i * kBlockSize, kBlockSize);
        image_.Write(data_.ToLba({blocks[i], a.extents.GetPartition()}), std::move(sector), false);
    }
}

// Streams without build attributes were not laid out and are skipped. Only the stream directory
// and the streams' entries are written here, not the streams' data.
void UDFDirectoryWriter::WriteStreamDirectory(Directory* streamDirectory)
{
    if (GetBuildAttribs(streamDirectory) == nullptr)
        return;
    WriteDirectory(streamDirectory, true);
    for (FSObject* stream : *streamDirectory)
        if (!EntryClean(AttribsOf(stream)))
            WriteEntry(stream, EntryKind::kNamedStream);
}

// Goes down into unchanged directories too, since something below may have changed. A file with a
// clean entry is passed over together with its streams, so a change to the streams needs the
// file's entry marked as well.
void UDFDirectoryWriter::WriteDirectoryTree(Directory* directory)
{
    WriteDirectory(directory, false);
    for (FSObject* child : *directory) {
        if (Directory* sub = child->AsDirectory()) {
            WriteDirectoryTree(sub);
            if (Directory* streams = StreamDirectoryOf(child))
                WriteStreamDirectory(streams);
            continue;
        }
        if (EntryClean(AttribsOf(child)))
            continue;
        WriteEntry(child, EntryKind::kFile);
        if (Directory* streams = StreamDirectoryOf(child))
            WriteStreamDirectory(streams);
    }
}

}  // namespace FileSys::UDFLib
