// DirectoryImpl: a directory node. Besides its children in stored order it
// keeps a name index (children in case-blind name order) so that Find and the
// clash test of AddChild stay right after Sort arranged the children.
#pragma once

#include "filesystems/tree/FSObjectImpl.h"

namespace FileSys {

class DirectoryImpl : public Directory, public FSObjectImpl {
public:
    DirectoryImpl(const FSTimes& times, std::uint32_t attributes);
    ~DirectoryImpl() override;

    DirectoryImpl* Clone() const override;
    std::uint64_t GetSize() const override { return children_.size(); }
    int IsFile() const override { return 0; }
    bool SetAttributes(std::uint32_t attributes) override;
    void Clear() override;
    Directory* AsDirectory() override { return this; }
    const Directory* AsDirectory() const override { return this; }

    FSObject* RemoveChild(iterator it) override;
    bool AddChild(const KString& name, FSObject* child) override;
    iterator begin() override { return children_.begin(); }
    const_iterator begin() const override { return children_.begin(); }
    iterator end() override { return children_.end(); }
    const_iterator end() const override { return children_.end(); }
    iterator Find(const KString& name) override;
    const_iterator Find(const KString& name) const override;
    FSObject* FindByPath(KString path) override;
    File* FindFile(const KString& name) override;
    Directory* FindDirectory(const KString& name) override;
    void Sort(const Ordering& less) override;
    std::size_t GetChildCount() const override { return children_.size(); }
    FSObject* GetChild(std::size_t index) const override;

    // Called by a child that is renamed while it belongs to this directory.
    void RefileChild(FSObject* child, const KString& newName);

protected:
    // Adds a clone of every child under its name to target.
    void CloneChildrenTo(Directory& target) const;

private:
    std::vector<FSObject*>::const_iterator IndexLowerBound(const KString& name) const;
    std::size_t PositionOf(const FSObject* child) const;
    void Unfile(const FSObject* child);
    void DeleteChildren();

    std::vector<FSObject*> children_;  // stored order
    std::vector<FSObject*> index_;     // case-blind name order
    bool nameOrdered_ = true;          // children_ equals index_
};

}  // namespace FileSys
