// The file tree: the in-memory model of a data disc's content. FSObject is a
// node, File and Directory its two kinds. A directory owns its children, a
// node owns the attributes in its map. The tree has no lock: its user
// serialises access.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "filesystems/tree/FSTimes.h"
#include "filesystems/tree/IAttribute.h"
#include "foundation/KString.h"
#include "records/FileInfo.h"

// The host record spells its date records out as 14-byte fields.
static_assert(sizeof(FileInfo::modified) == kDateRecordSize);

namespace FileSys {

class Directory;
class File;

// Bits of the attribute word that the library reads.
constexpr std::uint32_t kAttrHidden = 0x02;
constexpr std::uint32_t kAttrDirectory = 0x10;
constexpr std::uint32_t kAttrAssociated = 0x40;  // written as an associated file (ECMA-119 9.1.6)

class FSObject {
public:
    // Deleting a node deletes its attributes and, for a directory, its children.
    virtual ~FSObject() = default;

    // Stores attr under key and takes it over; false (attr stays the caller's)
    // when the node already holds an attribute under that key.
    virtual bool SetAttribute(const AttributeKey& key, IAttribute* attr) = 0;
    // Deletes the attribute under key; false when there is none.
    virtual bool RemoveAttribute(const AttributeKey& key) = 0;
    virtual IAttribute* GetAttribute(const AttributeKey& key) const = 0;
    // A file's size in bytes; a directory's number of children.
    virtual std::uint64_t GetSize() const = 0;
    // 1 for a file, 0 for a directory.
    virtual int IsFile() const = 0;
    // Deep copy with cloned attributes; the copy has no name and no parent.
    virtual FSObject* Clone() const = 0;
    virtual std::uint32_t GetAttributes() const = 0;
    virtual bool SetAttributes(std::uint32_t attributes) = 0;
    virtual const FSTimes* GetTimes() const = 0;
    virtual void SetTimes(const FSTimes& times) = 0;
    virtual void SetUserValue(std::uint32_t value) = 0;
    virtual std::uint32_t GetUserValue() const = 0;
    virtual const KString& GetName() const = 0;
    // "\" for the root, "\a\b" for b in the root's child a.
    virtual KString GetFullPath() const = 0;
    virtual Directory* GetParent() = 0;
    virtual const Directory* GetParent() const = 0;
    // Deletes every attribute and, for a directory, every child.
    virtual void Clear() = 0;
    virtual Directory* AsDirectory() = 0;
    virtual const Directory* AsDirectory() const = 0;
    virtual File* AsFile() = 0;
    virtual const File* AsFile() const = 0;
    // Zeroes the record and fills it from the node.
    virtual void GetFileInfo(FileInfo* info) const = 0;
    virtual void SetParent(Directory* parent) = 0;
    // Renames the node; a directory holding it keeps its name index right.
    virtual void SetName(const KString& name) = 0;

    // The attribute under key as its kind, or null.
    template <class T>
    T* GetAttributeAs(const AttributeKey& key) const
    {
        return dynamic_cast<T*>(GetAttribute(key));
    }
};

class File : public virtual FSObject {
public:
    File* Clone() const override = 0;
    // The local file whose bytes go to disc; empty for files read from a disc.
    virtual KString GetSourcePath() const = 0;
    // The alternate data stream of the source file that holds this node's
    // bytes; empty for a file's main data.
    virtual KString GetStreamName() const = 0;
    // First sector of the file's data on the disc; 0 until set.
    virtual std::uint32_t GetLocation() const = 0;
    // True for files without a source (taken over from an earlier session):
    // they keep their location when sectors are assigned.
    virtual bool HasNoSourcePath() const = 0;
    virtual void SetLocation(std::uint32_t location) = 0;
    virtual void SetSize(std::uint64_t size) = 0;
};

class Directory : public virtual FSObject {
public:
    using iterator = std::vector<FSObject*>::iterator;
    using const_iterator = std::vector<FSObject*>::const_iterator;
    // A strict weak order on nodes: true when a comes before b.
    using Ordering = std::function<bool(const FSObject* a, const FSObject* b)>;

    Directory* Clone() const override = 0;
    // Detaches the child at it (the caller owns it and its subtree); null for end().
    virtual FSObject* RemoveChild(iterator it) = 0;
    // Inserts child under name and takes it over in every case. Names are
    // case-sensitive: a name that equals a present one exactly is retried as
    // "New_" + name (names that differ only in case are two children); when the
    // name can no longer grow (name length >= kMaxPathForNewName - length of
    // this directory's full path) the child is deleted and the answer is false.
    virtual bool AddChild(const KString& name, FSObject* child) = 0;
    static constexpr int kMaxPathForNewName = 256;
    // The children in stored order: case-blind name order unless Sort
    // arranged them otherwise.
    virtual iterator begin() = 0;
    virtual const_iterator begin() const = 0;
    virtual iterator end() = 0;
    virtual const_iterator end() const = 0;
    // The child whose name is name exactly; without one, the one child whose
    // name equals name ignoring case; else (none, or several that differ only
    // in case) end(). Right in any stored order.
    virtual iterator Find(const KString& name) = 0;
    virtual const_iterator Find(const KString& name) const = 0;
    // The child Find finds, or null; it leaves the stored order as it is.
    virtual FSObject* FindChild(const KString& name) const = 0;
    // The child whose name is name exactly, or null: whether a name is taken
    // (before a node is made or moved under it).
    virtual FSObject* FindExact(const KString& name) const = 0;
    // Walks a backslash-separated path ("\a\b") from this directory; an empty
    // path gives this directory; each component is looked up as Find does;
    // null when a component is missing (or matches several names only
    // ignoring case) or a file stands in the middle.
    virtual FSObject* FindByPath(KString path) = 0;
    virtual File* FindFile(const KString& name) = 0;
    virtual Directory* FindDirectory(const KString& name) = 0;
    // Stable reordering of the children; lookups stay right afterwards.
    virtual void Sort(const Ordering& less) = 0;
    virtual std::size_t GetChildCount() const = 0;
    // The child at index in stored order, null past the end.
    virtual FSObject* GetChild(std::size_t index) const = 0;
};

}  // namespace FileSys
