// DirectoryImpl: a directory node. Names are case-sensitive, as on Linux:
// names that differ only in case are two children. Besides its children in
// stored order it keeps a name index (case-blind order, names equal but for
// case side by side in exact order) so that Find and the clash test of
// AddChild stay right after Sort arranged the children.
//
// Adding a child costs O(log n) whatever order the names come in: the index
// (SortedChunks, a few bytes a child) takes it moving only the children of
// one short array, and the stored order, while it is the name order, is laid
// out again from the index once, when it is next asked for (begin, end,
// Find, GetChild, RemoveChild, Sort).
#pragma once

#include <atomic>
#include <mutex>

#include "filesystems/tree/FSObjectImpl.h"
#include "filesystems/tree/SortedChunks.h"

namespace FileSys {

class DirectoryImpl : public Directory, public FSObjectImpl {
public:
    DirectoryImpl(const FSTimes& times, std::uint32_t attributes);
    ~DirectoryImpl() override;

    DirectoryImpl* Clone() const override;
    std::uint64_t GetSize() const override { return index_.size(); }
    int IsFile() const override { return 0; }
    bool SetAttributes(std::uint32_t attributes) override;
    void Clear() override;
    Directory* AsDirectory() override { return this; }
    const Directory* AsDirectory() const override { return this; }

    FSObject* RemoveChild(iterator it) override;
    bool AddChild(const KString& name, FSObject* child) override;
    iterator begin() override { return Children().begin(); }
    const_iterator begin() const override { return Children().begin(); }
    iterator end() override { return Children().end(); }
    const_iterator end() const override { return Children().end(); }
    iterator Find(const KString& name) override;
    const_iterator Find(const KString& name) const override;
    FSObject* FindChild(const KString& name) const override;
    FSObject* FindExact(const KString& name) const override;
    FSObject* FindByPath(KString path) override;
    File* FindFile(const KString& name) override;
    Directory* FindDirectory(const KString& name) override;
    void Sort(const Ordering& less) override;
    std::size_t GetChildCount() const override { return index_.size(); }
    FSObject* GetChild(std::size_t index) const override;

    // Called by a child that is renamed while it belongs to this directory.
    void RefileChild(FSObject* child, const KString& newName);

protected:
    // Adds a clone of every child under its name to target.
    void CloneChildrenTo(Directory& target) const;

private:
    // Wraps a name that is to be compared ignoring case only.
    struct CaseBlindName {
        const KString& name;
    };
    // Case-blind name order, then exact order; transparent for KString
    // (exact) and CaseBlindName keys.
    struct NameOrder {
        using is_transparent = void;
        bool operator()(const FSObject* a, const FSObject* b) const;
        bool operator()(const FSObject* a, const KString& b) const;
        bool operator()(const KString& a, const FSObject* b) const;
        bool operator()(const FSObject* a, const CaseBlindName& b) const;
        bool operator()(const CaseBlindName& a, const FSObject* b) const;
    };
    using Index = SortedChunks<FSObject*, NameOrder>;

    // The stored order, laid out from the index when it went stale.
    std::vector<FSObject*>& Children() const;
    void Unfile(const FSObject* child);
    void IndexChild(FSObject* child);
    std::size_t PositionOf(const FSObject* child) const;
    void DeleteChildren();

    Index index_;
    mutable std::vector<FSObject*> children_;  // stored order
    bool nameOrdered_ = true;                  // the stored order is the index order
    // Set when a child joined the index but not yet the stored order; the
    // first reader after that lays the order out under layoutLock_.
    mutable std::atomic<bool> stale_{false};
    mutable std::mutex layoutLock_;
};

}  // namespace FileSys
