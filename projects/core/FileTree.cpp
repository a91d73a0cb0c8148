#include "projects/core/FileTree.h"

#include "filesystems/tree/FileTree.h"
#include "foundation/ResultCode.h"

namespace FileSys {

FileTree::FileTree(CallBacks* context) : context_(context), root_(NewDirectory(FSTimes::Now(), kAttrDirectory)) {}

FileTree::~FileTree() = default;

int FileTree::ClearAll()
{
    root_->Clear();
    return 0;
}

int FileTree::AddDirectoryTree(Directory*, const KString&, const KString&, std::uint32_t, bool, int)
{
    return Result::NotAllowedForBurner;
}

int FileTree::CreateDirectory(Directory*, const KString&) { return Result::NotAllowedForBurner; }

int FileTree::RemoveDirectory(Directory*, Directory::iterator) { return Result::NotAllowedForBurner; }

int FileTree::MoveDirectory(Directory*, Directory::iterator, Directory*, const KString&)
{
    return Result::NotAllowedForBurner;
}

int FileTree::AddFile(Directory*, const KString&, const KString&, int) { return Result::NotAllowedForBurner; }

int FileTree::AddFilePart(Directory*, const KString&, const KString&, int, std::int64_t, std::int64_t)
{
    return Result::NotAllowedForBurner;
}

int FileTree::RemoveFile(Directory*, Directory::iterator) { return Result::NotAllowedForBurner; }

int FileTree::MoveFile(Directory*, Directory::iterator, Directory*, const KString&)
{
    return Result::NotAllowedForBurner;
}

int FileTree::SetAttribute(FSObject*, const AttributeKey&, std::unique_ptr<IAttribute>)
{
    return Result::NotAllowedForBurner;
}

int FileTree::SetFileAttributes(FSObject*, std::uint32_t) { return Result::NotAllowedForBurner; }

int FileTree::SetFileTimes(FSObject*, const FSTimes&) { return Result::NotAllowedForBurner; }

void FileTree::ReplaceRoot(std::unique_ptr<Directory> root) { root_ = std::move(root); }

}  // namespace FileSys
