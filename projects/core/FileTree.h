// FileTree: the file tree of a project, the tree operations that the project
// types implement, and the revision that every edit raises.
//
// The tree owns its root directory, made at construction with the current
// time and the directory attribute. The operations below take nodes of that
// tree. Each runs as an edit (Edit) around the type's own operation (the
// Do... hooks): whoever calls it, the revision is raised afterwards unless
// the type refused the edit before changing anything (Unchanged). A layout
// remembers the revision it was made from and is out of date when the
// revision moved on (Projects::DataProject). The hooks of the base answer
// Result::NotAllowedForBurner (20) ("Not allowed for the current burner": the
// project type does not support the operation) for all but ClearAll and
// change nothing.
// Projects::IProject builds the host's path-based operations on them.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>

#include "filesystems/tree/FSObject.h"
#include "foundation/KMutex.h"
#include "foundation/KString.h"

class CallBacks;

namespace FileSys {

class FileTree {
public:
    // context: the event sink the project reports through (not owned; may be null).
    explicit FileTree(CallBacks* context);
    virtual ~FileTree();
    FileTree(const FileTree&) = delete;
    FileTree& operator=(const FileTree&) = delete;

    // Removes the root's attributes and all its children; 0.
    int ClearAll()
    {
        return Edit([&] { return DoClearAll(); });
    }
    // Adds the entries of a local folder matching fileMask below directory.
    // placement: 0 directly in directory, 1 below the source's folder path
    // recreated, 2 below the source's last folder.
    int AddDirectoryTree(Directory* directory, const KString& sourceFolder, const KString& fileMask,
                         std::uint32_t attributes, bool recursive, int placement)
    {
        return Edit([&] {
            return DoAddDirectoryTree(directory, sourceFolder, fileMask, attributes, recursive, placement);
        });
    }
    int CreateDirectory(Directory* directory, const KString& name)
    {
        return Edit([&] { return DoCreateDirectory(directory, name); });
    }
    int RemoveDirectory(Directory* directory, Directory::iterator child)
    {
        return Edit([&] { return DoRemoveDirectory(directory, child); });
    }
    int MoveDirectory(Directory* from, Directory::iterator child, Directory* to, const KString& newName)
    {
        return Edit([&] { return DoMoveDirectory(from, child, to, newName); });
    }
    int AddFile(Directory* directory, const KString& sourcePath, const KString& name, int placement)
    {
        return Edit([&] { return DoAddFile(directory, sourcePath, name, placement); });
    }
    int AddFilePart(Directory* directory, const KString& sourcePath, const KString& name, int placement,
                    std::int64_t offset, std::int64_t length)
    {
        return Edit([&] { return DoAddFilePart(directory, sourcePath, name, placement, offset, length); });
    }
    int RemoveFile(Directory* directory, Directory::iterator child)
    {
        return Edit([&] { return DoRemoveFile(directory, child); });
    }
    int MoveFile(Directory* from, Directory::iterator child, Directory* to, const KString& newName)
    {
        return Edit([&] { return DoMoveFile(from, child, to, newName); });
    }
    // Takes the attribute over whatever the result.
    int SetAttribute(FSObject* node, const AttributeKey& key, std::unique_ptr<IAttribute> attribute)
    {
        return Edit([&] { return DoSetAttribute(node, key, std::move(attribute)); });
    }
    int SetFileAttributes(FSObject* node, std::uint32_t attributes)
    {
        return Edit([&] { return DoSetFileAttributes(node, attributes); });
    }
    int SetFileTimes(FSObject* node, const FSTimes& times)
    {
        return Edit([&] { return DoSetFileTimes(node, times); });
    }

    Directory* GetRoot() const { return root_.get(); }
    // Deletes the current root and keeps root (not null; owned from now on):
    // an edit of the whole tree.
    void ReplaceRoot(std::unique_ptr<Directory> root);
    CallBacks* GetSDKContext() const { return context_; }

    // Raised by every edit of the tree, and of whatever else a project's
    // layout reads (the project's own edits, Edit).
    std::uint64_t GetRevision() const { return revision_; }
    // The lock that guards the tree against the project's own worker threads
    // (the Video CD analysis); null for a project without such threads. The
    // session holds it around every call into the project; every edit holds
    // it.
    virtual std::shared_ptr<KCriticalSection> GetTreeLock() { return nullptr; }

protected:
    // Runs an edit under the tree lock and raises the revision after it,
    // whether it succeeds, fails or throws, unless it answered through
    // Unchanged. Edits nest: an edit made inside a refused one still counts.
    template <typename Operation>
    auto Edit(Operation&& operation) -> decltype(operation());
    // The answer of an edit that changed nothing (a refusal before any
    // change): the revision stays.
    int Unchanged(int code)
    {
        unchanged_ = true;
        return code;
    }

    // The types' tree operations.
    virtual int DoClearAll();
    virtual int DoAddDirectoryTree(Directory* directory, const KString& sourceFolder, const KString& fileMask,
                                   std::uint32_t attributes, bool recursive, int placement);
    virtual int DoCreateDirectory(Directory* directory, const KString& name);
    virtual int DoRemoveDirectory(Directory* directory, Directory::iterator child);
    virtual int DoMoveDirectory(Directory* from, Directory::iterator child, Directory* to, const KString& newName);
    virtual int DoAddFile(Directory* directory, const KString& sourcePath, const KString& name, int placement);
    virtual int DoAddFilePart(Directory* directory, const KString& sourcePath, const KString& name, int placement,
                              std::int64_t offset, std::int64_t length);
    virtual int DoRemoveFile(Directory* directory, Directory::iterator child);
    virtual int DoMoveFile(Directory* from, Directory::iterator child, Directory* to, const KString& newName);
    virtual int DoSetAttribute(FSObject* node, const AttributeKey& key, std::unique_ptr<IAttribute> attribute);
    virtual int DoSetFileAttributes(FSObject* node, std::uint32_t attributes);
    virtual int DoSetFileTimes(FSObject* node, const FSTimes& times);

private:
    CallBacks* context_;
    std::unique_ptr<Directory> root_;
    std::uint64_t revision_ = 0;
    bool unchanged_ = false;  // the running edit answered through Unchanged
};

template <typename Operation>
auto FileTree::Edit(Operation&& operation) -> decltype(operation())
{
    class Scope {
    public:
        explicit Scope(FileTree& tree) : tree_(tree), lock_(tree.GetTreeLock())
        {
            if (lock_)
                lock_->Lock();
            outer_ = std::exchange(tree_.unchanged_, false);
        }
        ~Scope()
        {
            if (!std::exchange(tree_.unchanged_, outer_))
                ++tree_.revision_;
            if (lock_)
                lock_->Unlock();
        }
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        FileTree& tree_;
        std::shared_ptr<KCriticalSection> lock_;
        bool outer_ = false;  // the enclosing edit's mark, back in place when this one ends
    } scope(*this);
    return operation();
}

}  // namespace FileSys
