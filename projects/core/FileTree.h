// FileTree: the file tree of a project and the tree operations that the
// project types implement.
//
// The tree owns its root directory, made at construction with the current time
// and the directory attribute. The operations below take nodes of that tree;
// the base answers Result::NotAllowedForBurner (20) ("Not allowed for the
// current burner": the project type does not support the operation) for all
// but ClearAll and changes nothing. Projects::IProject builds the host's
// path-based operations on them.
#pragma once

#include <cstdint>
#include <memory>

#include "filesystems/tree/FSObject.h"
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
    virtual int ClearAll();
    // Adds the entries of a local folder matching fileMask below directory.
    // placement: 0 directly in directory, 1 below the source's folder path
    // recreated, 2 below the source's last folder.
    virtual int AddDirectoryTree(Directory* directory, const KString& sourceFolder, const KString& fileMask,
                                 std::uint32_t attributes, bool recursive, int placement);
    virtual int CreateDirectory(Directory* directory, const KString& name);
    virtual int RemoveDirectory(Directory* directory, Directory::iterator child);
    virtual int MoveDirectory(Directory* from, Directory::iterator child, Directory* to, const KString& newName);
    virtual int AddFile(Directory* directory, const KString& sourcePath, const KString& name, int placement);
    virtual int AddFilePart(Directory* directory, const KString& sourcePath, const KString& name, int placement,
                            std::int64_t offset, std::int64_t length);
    virtual int RemoveFile(Directory* directory, Directory::iterator child);
    virtual int MoveFile(Directory* from, Directory::iterator child, Directory* to, const KString& newName);
    // Takes the attribute over whatever the result.
    virtual int SetAttribute(FSObject* node, const AttributeKey& key, std::unique_ptr<IAttribute> attribute);
    virtual int SetFileAttributes(FSObject* node, std::uint32_t attributes);
    virtual int SetFileTimes(FSObject* node, const FSTimes& times);

    Directory* GetRoot() const { return root_.get(); }
    // Deletes the current root and keeps root (not null; owned from now on).
    void ReplaceRoot(std::unique_ptr<Directory> root);
    CallBacks* GetSDKContext() const { return context_; }

private:
    CallBacks* context_;
    std::unique_ptr<Directory> root_;
};

}  // namespace FileSys
