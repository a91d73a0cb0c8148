// Rock Ridge (RRIP 1.12) and SUSP entries of one node of the ISO 9660 tree,
// kept encoded, and how they are cut between a directory record and the
// directory's continuation area.
//
// Two areas per node: the entry area goes into the record that names the node
// in its parent (for the root also into every ".." record that refers to the
// root); the directory area goes into a directory's own "." record and into
// its children's ".." records. The root's directory area starts with the SP
// entry (SUSP 5.3), without which readers ignore every other entry, and ends
// with ER, which announces the extension.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "filesystems/iso9660/ISODates.h"
#include "filesystems/tree/FSObject.h"
#include "filesystems/tree/IAttribute.h"
#include "formats/iso9660/ISOLayout.h"

namespace FileSys::ISOLib {

// Bytes of a CE entry (SUSP 5.1), reserved in a record whose entries spill.
constexpr std::size_t kCELength = DrvLib::ISOLayout::kCEEntrySize;
// Longest Rock Ridge name: the NM entry's length byte holds 5 + n.
constexpr std::size_t kMaxRRNameBytes = 250;

// A node of a large tree carries one: both areas share one buffer, stored
// behind the object in its own allocation, and the entries' lengths are read
// from their headers rather than kept twice.
class RRAttribs : public IAttribute {
public:
    RRAttribs(const RRAttribs&) = delete;
    RRAttribs& operator=(const RRAttribs&) = delete;
    RRAttribs* Clone() const override { return Make(Bytes(), entrySize_); }
    // Frees the object with the bytes behind it.
    static void operator delete(void* p) { ::operator delete(p); }

    std::span<const std::uint8_t> EntryArea() const { return Bytes().first(entrySize_); }
    // Empty for files.
    std::span<const std::uint8_t> DirectoryArea() const { return Bytes().subspan(entrySize_); }

private:
    friend RRAttribs* CreateRRAttribs(const FSObject*, const KString&, const DateBase&, std::uint8_t, bool);

    RRAttribs(std::uint32_t size, std::uint32_t entrySize) : size_(size), entrySize_(entrySize) {}
    // The entry area is the first entrySize of bytes, the directory area the rest.
    static RRAttribs* Make(std::span<const std::uint8_t> bytes, std::size_t entrySize);
    std::span<const std::uint8_t> Bytes() const { return {reinterpret_cast<const std::uint8_t*>(this + 1), size_}; }

    std::uint32_t size_;
    std::uint32_t entrySize_;
};

// The entries of a node: PX, TF and, unless the node is the root of the tree
// being built (treeRoot: a directory that may have a parent, such as the data
// folder of a mixed-mode project), NM with the UTF-8 bytes of name (cut at a
// character boundary to kMaxRRNameBytes). A directory also gets its directory
// area (SP first and ER last for the tree's root). xaLength is the SP entry's
// skip count. Time stamps use the same base as the directory records.
RRAttribs* CreateRRAttribs(const FSObject* node, const KString& name, const DateBase& dates, std::uint8_t xaLength,
                           bool treeRoot);

// How an area is cut for a record that has room bytes for system use.
struct SystemUseSplit {
    std::size_t kept = 0;   // bytes in the record, the CE entry included when something moved
    std::size_t moved = 0;  // bytes that go to the continuation area
};

// Keeps everything when it fits; otherwise moves whole entries (each as long
// as its header's length byte says, SUSP 4.1) from the end until the kept
// ones and a CE entry fit. Throws KException
// Result::GeneralError (4) when room cannot even hold a CE entry (the naming
// pass keeps identifiers short enough that this never happens).
SystemUseSplit SplitSystemUse(std::span<const std::uint8_t> area, std::size_t room);

// Where the continuation area puts a piece: sector and offset in it.
struct ContinuationPlace {
    std::uint32_t sector = 0;
    std::uint32_t offset = 0;
};

// The continuation area of one directory. Pieces are kept whole: one that
// does not fit in the rest of the current sector starts the next one.
class IContinuationSink {
public:
    // Stores the piece and answers where it landed.
    virtual ContinuationPlace Append(const std::uint8_t* bytes, std::size_t n) = 0;
    virtual ~IContinuationSink() = default;
};

// Writes the area into dest (room bytes available) as SplitSystemUse cuts it,
// with a CE entry pointing at the moved bytes handed to the sink. Returns the
// bytes written into dest.
std::size_t WriteSystemUse(std::span<const std::uint8_t> area, std::size_t room, std::uint8_t* dest,
                           IContinuationSink& continuation);

}  // namespace FileSys::ISOLib
