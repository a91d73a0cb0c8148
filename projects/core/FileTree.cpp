/*
 * Gives every project type a working tree that can be cleared and refuses the other operations
 * until the type overrides their hooks. A refusal goes through Unchanged, which leaves a mark that
 * the surrounding Edit reads when it ends, so the revision stays and an existing layout remains
 * current.
 */
#include "projects/core/FileTree.h"

#include "filesystems/tree/FileTree.h"
#include "foundation/ResultCode.h"

namespace FileSys {

FileTree::FileTree(CallBacks* context) : context_(context), root_(NewDirectory(FSTimes::Now(), kAttrDirectory)) {}

FileTree::~FileTree() = default;

int FileTree::DoClearAll()
{
    // The root object itself stays, so a pointer from GetRoot remains valid. The plain 0 counts as
    // a change even when the tree was already empty.
    root_->Clear();
    return 0;
}

int FileTree::DoAddDirectoryTree(Directory*, const KString&, const KString&, std::uint32_t, bool, int)
{
    return Unchanged(Result::NotAllowedForBurner);
}

int FileTree::DoCreateDirectory(Directory*, const KString&) { return Unchanged(Result::NotAllowedForBurner); }

int FileTree::DoRemoveDirectory(Directory*, Directory::iterator) { return Unchanged(Result::NotAllowedForBurner); }

int FileTree::DoMoveDirectory(Directory*, Directory::iterator, Directory*, const KString&)
{
    return Unchanged(Result::NotAllowedForBurner);
}

int FileTree::DoAddFile(Directory*, const KString&, const KString&, int)
{
    return Unchanged(Result::NotAllowedForBurner);
}

int FileTree::DoAddFilePart(Directory*, const KString&, const KString&, int, std::int64_t, std::int64_t)
{
    return Unchanged(Result::NotAllowedForBurner);
}

int FileTree::DoRemoveFile(Directory*, Directory::iterator) { return Unchanged(Result::NotAllowedForBurner); }

int FileTree::DoMoveFile(Directory*, Directory::iterator, Directory*, const KString&)
{
    return Unchanged(Result::NotAllowedForBurner);
}

int FileTree::DoSetAttribute(FSObject*, const AttributeKey&, std::unique_ptr<IAttribute>)
{
    return Unchanged(Result::NotAllowedForBurner);
}

int FileTree::DoSetFileAttributes(FSObject*, std::uint32_t) { return Unchanged(Result::NotAllowedForBurner); }

int FileTree::DoSetFileTimes(FSObject*, const FSTimes&) { return Unchanged(Result::NotAllowedForBurner); }

void FileTree::ReplaceRoot(std::unique_ptr<Directory> root)
{
    // The assignment destroys the old tree, so node pointers and iterators taken from it dangle
    // afterwards. Running it as an edit raises the revision.
    Edit([&] {
        root_ = std::move(root);
        return 0;
    });
}

}  // namespace FileSys
