/*
 * Sorts and numbers the directories of a named file tree, gives each a place in the directory
 * area, and encodes the path tables and directory records from that layout. The constructor fixes
 * the order, and AllocateDirectories must run before anything is written, because the writers read
 * the extents and sector counts it stores in the nodes' ISOJolAttribs. Sizing and writing both go
 * through Emitter::Emit, which feeds one Packer with records and another with Rock Ridge
 * continuation data; without an image the packers just count. The names and attributes of the file
 * tree must therefore not change between the two passes, and WriteDirectory throws when the sector
 * counts differ.
 */
#include "filesystems/iso9660/ISODirectoryTree.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <optional>
#include <span>
#include <string_view>

#include "filesystems/image/DiscImage.h"
#include "filesystems/image/SectorWriter.h"
#include "filesystems/iso9660/RRAttribs.h"
#include "filesystems/tree/ISOSystemUseAttrib.h"
#include "formats/iso9660/ISOLayout.h"
#include "foundation/ByteOrder.h"
#include "foundation/KAbortScope.h"
#include "foundation/KException.h"
#include "foundation/NameFilters.h"

namespace FileSys::ISOLib {

namespace {

constexpr std::size_t kMaxRecord = 255;

// ECMA-119 9.1: the directory record.
using namespace DrvLib::ISOLayout;

// Identifier comparison of ECMA-119 9.3 (and of Joliet, on UCS-2 values): the
// name part and then the extension, each padded with blanks, then the version
// number in descending order.
struct IdParts {
    // Views into the string given to SplitIdentifier, which must outlive them.
    std::u16string_view name, extension;
    unsigned long version = 0;
};

// "READ.ME.TXT;1" gives the name "READ.ME", the extension "TXT" and version 1: the last dot before
// the first semicolon separates the extension. Without a dot the extension is empty, without a
// semicolon the version is 0, and characters of the version that are not digits are skipped.
IdParts SplitIdentifier(std::u16string_view id)
{
    IdParts p;
    const size_t semicolon = id.find(u';');
    if (semicolon != std::u16string_view::npos) {
        for (char16_t c : id.substr(semicolon + 1))
            if (c >= u'0' && c <= u'9')
                p.version = p.version * 10 + (c - u'0');
        id = id.substr(0, semicolon);
    }
    const size_t dot = id.rfind(u'.');
    p.name = dot == std::u16string_view::npos ? id : id.substr(0, dot);
    p.extension = dot == std::u16string_view::npos ? std::u16string_view() : id.substr(dot + 1);
    return p;
}

// Answers -1, 0 or 1 as if the shorter string were filled up with blanks, without building a
// padded copy: "AB" and "AB " are equal.
int ComparePadded(std::u16string_view a, std::u16string_view b)
{
    const size_t common = std::min(a.size(), b.size());
    const auto [atA, atB] = std::mismatch(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(common), b.begin());
    if (atA != a.begin() + static_cast<std::ptrdiff_t>(common))
        return *atA < *atB ? -1 : 1;
    // The rest of the longer one against the blanks that pad the shorter.
    const bool aLonger = a.size() > b.size();
    for (char16_t c : (aLonger ? a : b).substr(common)) {
        // The first character that is not a blank decides. For "A" against "A" plus 0x01 the
        // second is longer and its 0x01 sorts below the blank, so the result is 1: the shorter
        // string comes later.
        if (c != u' ')
            return (c < u' ') == aLonger ? -1 : 1;
    }
    return 0;
}

// An identifier split once for sorting.
struct SortKey {
    IdParts parts;
    // The unsplit identifier, which settles ties the parts leave open.
    std::u16string_view whole;
    std::size_t position = 0;  // in the child list
};

// A strict order, as std::sort needs. Versions run downwards, so "A.TXT;2" comes before "A.TXT;1".
bool IdentifierLess(const SortKey& a, const SortKey& b)
{
    if (int c = ComparePadded(a.parts.name, b.parts.name))
        return c < 0;
    if (int c = ComparePadded(a.parts.extension, b.parts.extension))
        return c < 0;
    if (a.parts.version != b.parts.version)
        return a.parts.version > b.parts.version;
    return a.whole < b.whole;  // names equal under padding: keep a total order
}

// Places pieces of a stream into sectors, a piece that does not fit in the
// rest of a sector starting the next one; writes them through a sector writer
// from writeLba when there is an image, else only measures. Places are told
// from firstLba, the stream's first sector on disc.
class Packer : public IContinuationSink {
public:
    // firstLba and writeLba differ when a directory is made in an image of its own: the places
    // told to the records must be those on the disc, while the bytes go to the start of the small
    // image.
    Packer(IImage* image, std::uint32_t firstLba, std::uint32_t writeLba) : firstLba_(firstLba)
    {
        if (image != nullptr)
            writer_.emplace(*image, writeLba, true);
    }

    ContinuationPlace Append(const std::uint8_t* bytes, std::size_t n) override
    {
        // At position 2000 a piece of 100 bytes would cross the 2048-byte boundary, so it is
        // placed at 2048, offset 0 of the next sector. The skipped bytes are counted here but not
        // passed to the writer, which has to break sectors at the same points for the returned
        // places to hold.
        if (position_ % kImageSectorSize + n > kImageSectorSize)
            position_ += kImageSectorSize - position_ % kImageSectorSize;
        const ContinuationPlace place{firstLba_ + static_cast<std::uint32_t>(position_ / kImageSectorSize),
                                      static_cast<std::uint32_t>(position_ % kImageSectorSize)};
        if (writer_)
            writer_->Write(bytes, static_cast<std::uint32_t>(n));
        position_ += n;
        return place;
    }

    std::uint32_t Sectors() const
    {
        // Rounds up, so 2049 bytes take two sectors. Nothing appended gives 0, and a directory
        // without continuation data takes no room for it.
        return static_cast<std::uint32_t>((position_ + kImageSectorSize - 1) / kImageSectorSize);
    }

    // Writes the last partly filled sector; failures surface here.
    void Finish()
    {
        if (writer_ && writer_->GetFillPosition() != 0)
            writer_->Flush(false);
    }

private:
    std::uint32_t firstLba_;
    // Bytes used so far, including the sector tails skipped by Append.
    std::uint64_t position_ = 0;
    // Empty in a measuring run.
    std::optional<SectorWriter> writer_;
};

}  // namespace

// Builds the records of one directory into a record packer and a
// continuation packer: run without an image to size a directory, with one to
// write it.
struct ISODirectoryTree::Emitter {
    const ISODirectoryTree& tree;
    Packer& records;
    Packer& continuation;
    std::uint32_t base;  // first sector of the directory area
    std::int64_t writeTime;

    // The values of one directory record before encoding; extent is already counted from the start
    // of the disc when writing.
    struct Fields {
        std::uint32_t extent = 0;
        std::uint32_t length = 0;
        std::uint8_t date[kRecordingDateSize] = {};
        std::uint8_t flags = 0;
        const FSObject* xaNode = nullptr;
        std::span<const std::uint8_t> area;  // Rock Ridge entries, or none
    };

    // Lays out the fixed part, the identifier, the XA bytes and the system use entries in a local
    // buffer and appends them as one piece, which is what keeps a record inside one sector. Rock
    // Ridge data is handed to WriteSystemUse together with the room left and the continuation
    // packer. Throws when the identifier and XA bytes alone exceed 254 bytes.
    void Record(const Fields& f, const std::uint8_t* id, std::size_t idLength)
    {
        // Zeroed because the pad bytes, and the XA bytes of a node without the attribute, are not
        // written separately.
        std::uint8_t r[kMaxRecord + 1] = {};
        // The fixed part is 33 bytes, so an even identifier needs a pad byte to make the sum even:
        // 12 characters give 33 + 12 + 1 = 46.
        const std::size_t pad = (idLength % 2 == 0) ? 1 : 0;
        const std::size_t fixed = kRecFixedSize + idLength + pad;
        const std::size_t xa = tree.settings_.xaLength;
        if (fixed + xa > kMaxRecord - 1)
            throw KException(Result::GeneralError, "Directory record identifier too long");
        StoreBoth32(r + kRecExtent, f.extent);
        StoreBoth32(r + kRecDataLength, f.length);
        std::memcpy(r + kRecDate, f.date, kRecordingDateSize);
        r[kRecFlags] = f.flags;
        StoreBoth16(r + kRecVolumeSequence, 1);
        r[kRecIdLength] = static_cast<std::uint8_t>(idLength);
        std::memcpy(r + kRecId, id, idLength);
        std::size_t at = fixed;
        if (xa != 0) {
            const auto* su = f.xaNode != nullptr
                                     ? f.xaNode->GetAttributeAs<ISOSystemUseAttrib>(AttrKeys::ISOSystemUseAttributes)
                                     : nullptr;
            // The XA room is the same in every record, whatever the node carries: a longer
            // attribute is cut to it, a shorter one leaves zeros behind.
            if (su != nullptr)
                std::memcpy(r + at, su->bytes.data(), std::min(xa, su->bytes.size()));
            at += xa;
        }
        if (!f.area.empty()) {
            // The room keeps the record at 254 bytes at most, so the pad
            // byte of an odd system use field still fits (ECMA-119 9.1.12).
            at += WriteSystemUse(f.area, kMaxRecord - 1 - at, r + at, continuation);
        }
        if (at % 2 != 0)
            ++at;
        if (at > kMaxRecord)
            throw KException(Result::GeneralError, "Directory record longer than 255 bytes");
        r[kRecLength] = static_cast<std::uint8_t>(at);
        records.Append(r, at);
    }

    // Emits ".", then "..", then the children in their sorted order. While sizing, this
    // directory's own sector count and the extents of its subdirectories are not settled yet; that
    // does no harm, since those fields have a fixed width and do not change the length of a
    // record.
    void Emit(std::size_t index)
    {
        const DirNode& d = tree.dirs_[index];
        const DirNode& parent = tree.dirs_[d.parent];
        const bool rr = tree.settings_.rockRidge;
        const RRAttribs* own = rr ? d.dir->GetAttributeAs<RRAttribs>(AttrKeys::RRAttribs) : nullptr;
        const RRAttribs* root = rr ? tree.dirs_[0].dir->GetAttributeAs<RRAttribs>(AttrKeys::RRAttribs) : nullptr;
        const RRAttribs* up = rr ? parent.dir->GetAttributeAs<RRAttribs>(AttrKeys::RRAttribs) : nullptr;

        Fields dot;
        dot.extent = base + d.attrs->extent;
        dot.length = static_cast<std::uint32_t>(d.attrs->sectors) * kImageSectorSize;
        WriteRecordingDate(dot.date, writeTime, tree.settings_.dates);
        dot.flags = kFlagDirectory;
        dot.xaNode = d.dir;
        if (own != nullptr)
            dot.area = own->DirectoryArea();
        const std::uint8_t dotId = kSelfId, dotDotId = kParentId;
        Record(dot, &dotId, 1);

        // The date and flags are shared with ".". The root is its own parent, so its ".." points
        // back to itself.
        Fields dotDot = dot;
        dotDot.extent = base + parent.attrs->extent;
        dotDot.length = static_cast<std::uint32_t>(parent.attrs->sectors) * kImageSectorSize;
        dotDot.xaNode = parent.dir;
        dotDot.area = {};
        // This holds for the root and for the directories directly below it, whose ".." both mean
        // the root: they take its EntryArea. Deeper directories take the DirectoryArea of their
        // parent.
        if (d.parent == 0 && root != nullptr)
            dotDot.area = root->EntryArea();
        else if (up != nullptr)
            dotDot.area = up->DirectoryArea();
        Record(dotDot, &dotDotId, 1);

        for (const FSObject* child : d.children)
            EmitChild(child, tree.AttrsOf(child));
    }

    // Writes one record for a directory, and one for each extent of a file. A child carries its
    // own modification time, unlike "." and "..", which carry writeTime.
    void EmitChild(const FSObject* child, const ISOJolAttribs* attrs)
    {
        std::uint8_t id[kMaxRecord];
        const std::size_t idLength = IdentifierBytes(attrs->NameOf(child), id);
        Fields f;
        WriteRecordingDate(f.date, child->GetTimes()->modification, tree.settings_.dates);
        const std::uint32_t word = child->GetAttributes();
        if (word & kAttrHidden)
            f.flags |= kFlagHidden;
        if (word & kAttrAssociated)
            f.flags |= kFlagAssociated;
        f.xaNode = child;
        if (tree.settings_.rockRidge) {
            if (const auto* rr = child->GetAttributeAs<RRAttribs>(AttrKeys::RRAttribs))
                f.area = rr->EntryArea();
        }
        if (child->AsDirectory() != nullptr) {
            f.extent = base + attrs->extent;
            f.length = static_cast<std::uint32_t>(attrs->sectors) * kImageSectorSize;
            f.flags |= kFlagDirectory;
            Record(f, id, idLength);
            return;
        }
        const File* file = child->AsFile();
        const std::uint64_t size = file->GetSize();
        // A file of 5 GiB (5,368,709,120 bytes) needs three extents: two of 2,147,481,600 bytes
        // and a last one of 1,073,745,920. Sizes below 2^31 stay in one extent, even those
        // slightly above kMaxExtentBytes, and an empty file still gets one record, of length 0.
        const std::uint64_t extents =
                size < (std::uint64_t{1} << 31) ? 1 : (size + kMaxExtentBytes - 1) / kMaxExtentBytes;
        // Kept apart because f.flags is set anew for each extent. All records of the file repeat
        // the same identifier, and their order is the order of the data.
        const std::uint8_t fileFlags = f.flags;
        for (std::uint64_t k = 0; k < extents; ++k) {
            const bool last = k + 1 == extents;
            f.extent = file->GetLocation() + static_cast<std::uint32_t>(k) * kMaxExtentSectors;
            f.length = last ? static_cast<std::uint32_t>(size - (extents - 1) * kMaxExtentBytes)
                            : static_cast<std::uint32_t>(kMaxExtentBytes);
            f.flags = last ? fileFlags : static_cast<std::uint8_t>(fileFlags | kFlagMultiExtent);
            Record(f, id, idLength);
        }
    }

    // The identifier as recorded: ASCII bytes, or UTF-16BE for Joliet.
    std::size_t IdentifierBytes(const KString& name, std::uint8_t* out) const
    {
        if (tree.settings_.joliet)
            return WriteUtf16BEField(name, out, kMaxRecord - kRecFixedSize - 1);
        const std::string bytes = name.ToAnsi();
        // The limit is 255 - 33 - 1 = 221 bytes. An identifier of that length is odd, needs no pad
        // byte and fills 254 bytes, the most Record accepts; with XA bytes added, Record throws.
        const std::size_t n = std::min(bytes.size(), kMaxRecord - kRecFixedSize - 1);
        std::memcpy(out, bytes.data(), n);
        return n;
    }
};

ISODirectoryTree::ISODirectoryTree(Directory* root, const Settings& settings) : settings_(settings)
{
    // Breadth first over identifier-ordered children gives the path-table
    // order: by level, then parent number, then identifier.
    dirs_.push_back(DirNode{root, AttrsOf(root), 0, 0, {}, 0});
    std::vector<FSObject*> listed;
    std::vector<SortKey> keys;
    // dirs_ grows inside the loop, so its size is read again each time, and entries are reached by
    // index: push_back may move them and leave a reference dangling.
    for (std::size_t i = 0; i < dirs_.size(); ++i) {
        KAbortScope::ThrowIfRequested();
        listed.clear();
        keys.clear();
        for (FSObject* child : *dirs_[i].dir) {
            const KString& id = AttrsOf(child)->NameOf(child);
            // position leads back from the sorted key to the child, so the sort moves keys and
            // leaves listed alone.
            keys.push_back(SortKey{SplitIdentifier(id.View()), id.View(), listed.size()});
            listed.push_back(child);
        }
        std::sort(keys.begin(), keys.end(), IdentifierLess);
        // The sub-directories take the next numbers in identifier order.
        dirs_[i].firstSubdirectory = dirs_.size();
        // Collected in a local vector and moved in at the end, because dirs_ may be reallocated in
        // between.
        std::vector<FSObject*> children;
        children.reserve(keys.size());
        for (const SortKey& key : keys) {
            FSObject* child = listed[key.position];
            if (Directory* sub = child->AsDirectory()) {
                // Checked before adding, so that index + 1 fits the 16-bit parent number of a path
                // table record.
                if (dirs_.size() >= kMaxDirectories)
                    throw KException(Result::GeneralError,
                                     KString::FromFormat("Too many directories for the ISO 9660 path table: the "
                                                         "folder %s would be number %zu of at most %zu",
                                                         sub->GetFullPath().ToUtf8().c_str(), dirs_.size() + 1,
                                                         kMaxDirectories));
                dirs_.push_back(DirNode{sub, AttrsOf(sub), i, 0, {}, 0});
            }
            children.push_back(child);
        }
        dirs_[i].children = std::move(children);
    }
    // Path table numbers start at 1 with the root and are the index plus 1.
    for (std::size_t i = 0; i < dirs_.size(); ++i)
        dirs_[i].attrs->number = static_cast<int>(i + 1);
}

// The ISO 9660 and the Joliet tree can share one file tree because each keeps its names, extents
// and numbers under its own key. Returns a writable object even from a const tree and throws
// rather than return null, so callers do not check.
ISOJolAttribs* ISODirectoryTree::AttrsOf(const FSObject* node) const
{
    const AttributeKey& key = settings_.joliet ? AttrKeys::JolietAttributes : AttrKeys::ISOAttributes;
    auto* attrs = node->GetAttributeAs<ISOJolAttribs>(key);
    if (attrs == nullptr)
        throw KException(Result::GeneralError, "Node without ISO 9660 name");
    return attrs;
}

// A record has an even length: "DOCS" takes 8 + 4 = 12 bytes, and "SUB" takes 8 + 3 + 1 = 12 as
// well. In Joliet each UTF-16 unit counts two bytes.
std::uint32_t ISODirectoryTree::PathTableBytes() const
{
    // The root's record: its identifier is one 0 byte, then the pad byte.
    std::uint32_t bytes = kPathFixedSize + 2;
    for (std::size_t i = 1; i < dirs_.size(); ++i) {
        const KString& id = dirs_[i].attrs->NameOf(dirs_[i].dir);
        const std::uint32_t n = settings_.joliet ? 2 * id.GetLength() : static_cast<std::uint32_t>(id.ToAnsi().size());
        bytes += kPathFixedSize + n + (n % 2);
    }
    return bytes;
}

std::uint32_t ISODirectoryTree::AllocateDirectories() { return Place(0, 0); }

// Places a directory at first, its continuation area right behind its records, and then each
// subdirectory with its whole subtree; answers the sectors used by all of it. If the root takes 1
// sector, A takes 1 plus 1 of continuation and B takes 1, they start at 0, 1 and 3, and the answer
// is 4. The recursion is as deep as the directories are nested.
std::uint32_t ISODirectoryTree::Place(std::size_t index, std::uint32_t first)
{
    DirNode& d = dirs_[index];
    d.attrs->extent = static_cast<int>(first);
    Packer records(nullptr, 0, 0), continuation(nullptr, 0, 0);
    // Base and write time may be 0 here: they change the contents of fields, not their size.
    Emitter{*this, records, continuation, 0, 0}.Emit(index);
    d.attrs->sectors = static_cast<int>(records.Sectors());
    d.continuationSectors = continuation.Sectors();
    std::uint32_t next = first + records.Sectors() + continuation.Sectors();
    std::size_t sub = d.firstSubdirectory;
    // Subdirectories were numbered in the order of this child list, so counting up from
    // firstSubdirectory finds the DirNode of each one.
    for (const FSObject* child : d.children)
        if (child->AsDirectory() != nullptr)
            next += Place(sub++, next);
    return next - first;
}

// Meaningful once AllocateDirectories has run.
std::uint32_t ISODirectoryTree::GetRootSectors() const { return static_cast<std::uint32_t>(dirs_[0].attrs->sectors); }

// Builds both tables in one pass; they differ in the byte order of the extent and parent number,
// little-endian in L and big-endian in M. sectorsPerTable has to cover PathTableBytes, or the
// first table runs into the second.
void ISODirectoryTree::WritePathTables(IImage& image, std::uint32_t location, std::uint32_t sectorsPerTable,
                                       std::uint32_t directoryAreaStart) const
{
    SectorWriter typeL(image, location, false);
    SectorWriter typeM(image, location + sectorsPerTable, false);
    for (std::size_t i = 0; i < dirs_.size(); ++i) {
        const DirNode& d = dirs_[i];
        std::uint8_t id[kMaxRecord] = {};
        std::size_t n = 1;  // the root's identifier is one 0 byte
        if (i != 0) {
            if (settings_.joliet) {
                // Cut at the same length as in Emitter::IdentifierBytes, so the table and the
                // directory record hold the same name.
                n = WriteUtf16BEField(d.attrs->NameOf(d.dir), id, kMaxRecord - kRecFixedSize - 1);
            } else {
                const std::string bytes = d.attrs->NameOf(d.dir).ToAnsi();
                n = std::min(bytes.size(), kMaxRecord - kRecFixedSize - 1);
                std::memcpy(id, bytes.data(), n);
            }
        }
        // ECMA-119 9.4: length, extended attribute length, extent, parent
        // number, identifier, pad byte after an odd identifier.
        const std::uint32_t extent = directoryAreaStart + static_cast<std::uint32_t>(d.attrs->extent);
        // The constructor's limit of 65,535 directories keeps this cast from losing bits. The root
        // gets 1, its own number.
        const std::uint16_t parent = static_cast<std::uint16_t>(d.parent + 1);
        // Zeroed, which supplies the extended attribute length and the pad byte.
        std::uint8_t l[kPathFixedSize + kMaxRecord] = {}, m[kPathFixedSize + kMaxRecord] = {};
        l[kPathIdLength] = m[kPathIdLength] = static_cast<std::uint8_t>(n);
        StoreLE32(l + kPathExtent, extent);
        StoreBE32(m + kPathExtent, extent);
        StoreLE16(l + kPathParent, parent);
        StoreBE16(m + kPathParent, parent);
        std::memcpy(l + kPathId, id, n);
        std::memcpy(m + kPathId, id, n);
        const std::uint32_t size = static_cast<std::uint32_t>(kPathFixedSize + n + (n % 2));
        typeL.Write(l, size);
        typeM.Write(m, size);
    }
    if (typeL.GetFillPosition() != 0)
        typeL.Flush(false);
    if (typeM.GetFillPosition() != 0)
        typeM.Flush(false);
}

// lba is where the sectors go in image, start where they lie on the disc. Continuation places are
// told from start, so the bytes are the same wherever they are written.
void ISODirectoryTree::WriteDirectory(std::size_t index, IImage& image, std::uint32_t lba,
                                      std::uint32_t directoryAreaStart, std::int64_t writeTime) const
{
    const DirNode& d = dirs_[index];
    const std::uint32_t start = directoryAreaStart + static_cast<std::uint32_t>(d.attrs->extent);
    const std::uint32_t sectors = static_cast<std::uint32_t>(d.attrs->sectors);
    Packer records(&image, start, lba);
    Packer continuation(&image, start + sectors, lba + sectors);
    Emitter{*this, records, continuation, directoryAreaStart, writeTime}.Emit(index);
    // A difference means the tree changed after AllocateDirectories, for example through a longer
    // name. More sectors than planned would run into the next directory, and the extents already
    // recorded elsewhere would be wrong. Full sectors may have reached the image by the time this
    // throws.
    if (records.Sectors() != sectors || continuation.Sectors() != d.continuationSectors)
        throw KException(Result::GeneralError, "Directory size differs from its layout");
    records.Finish();
    continuation.Finish();
}

void ISODirectoryTree::WriteDirectories(IImage& image, std::uint32_t directoryAreaStart, std::int64_t writeTime) const
{
    for (std::size_t i = 0; i < dirs_.size(); ++i) {
        KAbortScope::ThrowIfRequested();
        // Here the image is the disc itself, so the target and the recorded place are the same
        // sector.
        WriteDirectory(i, image, directoryAreaStart + static_cast<std::uint32_t>(dirs_[i].attrs->extent),
                       directoryAreaStart, writeTime);
    }
}

// The directory area as a sector source: the directory holding a sector is
// made into a small image of its own, which serves the reads of its sectors
// until another directory is asked for.
class ISODirectoryTree::DirectorySectors : public ISectorSource {
public:
    // Takes the layout from the tree, so AllocateDirectories must have run before.
    DirectorySectors(std::unique_ptr<const ISODirectoryTree> tree, std::uint32_t directoryAreaStart,
                     std::int64_t writeTime)
        : tree_(std::move(tree)), areaStart_(directoryAreaStart), writeTime_(writeTime)
    {
        for (std::size_t i = 0; i < tree_->dirs_.size(); ++i) {
            const DirNode& d = tree_->dirs_[i];
            const auto first = static_cast<std::uint32_t>(d.attrs->extent);
            const std::uint32_t count = static_cast<std::uint32_t>(d.attrs->sectors) + d.continuationSectors;
            starts_.push_back(Start{first, count, i});
            sectors_ = std::max(sectors_, first + count);
        }
        // dirs_ is ordered by level but the sectors were placed subtree by subtree: with A, A/X
        // and B, X lies before B on the disc yet comes after it in dirs_. The search in ReadSector
        // needs disc order.
        std::sort(starts_.begin(), starts_.end(), [](const Start& a, const Start& b) { return a.first < b.first; });
    }

    std::uint32_t SectorCount() const override { return sectors_; }

    void ReadSector(std::uint32_t index, std::uint8_t* out) override
    {
        // Held until the sector is copied out, since another thread's read could otherwise replace
        // made_ in between.
        std::lock_guard<std::mutex> lock(mutex_);
        // The first test keeps the subtraction from wrapping below zero. With count 0 nothing
        // matches, so the first read makes a directory.
        if (index < current_.first || index - current_.first >= current_.count) {
            // Finds the first directory starting behind index; the one before it is the candidate.
            // With starts 0, 1 and 3 and index 2 that is the one at 1, and 2 - 1 must be less than
            // its count.
            auto behind = std::upper_bound(starts_.begin(), starts_.end(), index,
                                           [](std::uint32_t i, const Start& s) { return i < s.first; });
            if (behind == starts_.begin() || index - (behind - 1)->first >= (behind - 1)->count)
                throw KException(Result::GeneralError, "Sector outside every directory");
            const Start& found = *(behind - 1);
            current_ = Start{};  // nothing held should the directory fail
            made_.Clear();
            // Written from sector 0 of made_, while areaStart_ still gives the records their
            // extents on the disc.
            tree_->WriteDirectory(found.dir, made_, 0, areaStart_, writeTime_);
            current_ = found;
        }
        made_.ReadSector(index - current_.first, out);
    }

private:
    // A directory's sectors, records and continuation area, from the area's start.
    struct Start {
        std::uint32_t first = 0;
        std::uint32_t count = 0;
        std::size_t dir = 0;
    };

    std::unique_ptr<const ISODirectoryTree> tree_;
    std::uint32_t areaStart_;
    std::int64_t writeTime_;
    std::vector<Start> starts_;  // by first sector
    std::uint32_t sectors_ = 0;
    std::mutex mutex_;
    Start current_;   // the directory made_ holds (count 0: none)
    DiscImage made_;  // its sectors from 0
};

// The tree must have been through AllocateDirectories, since a const tree can no longer be laid
// out here.
std::unique_ptr<ISectorSource> ISODirectoryTree::MakeDirectorySource(std::unique_ptr<const ISODirectoryTree> tree,
                                                                     std::uint32_t directoryAreaStart,
                                                                     std::int64_t writeTime)
{
    return std::make_unique<DirectorySectors>(std::move(tree), directoryAreaStart, writeTime);
}

}  // namespace FileSys::ISOLib
