#include "projects/core/FileTree.h"

#include "filesystems/tree/FileTree.h"

namespace FileSys {

namespace {
constexpr int kNotSupported = 20;
}

FileTree::FileTree(CallBacks* context) : context_(context), root_(NewDirectory(FSTimes::Now(), kAttrDirectory)) {}

FileTree::~FileTree() = default;

int FileTree::ClearAll()
{
    root_->Clear();
    return 0;
}

int FileTree::AddDirectoryTree(Directory*, const KString&, const KString&, std::uint32_t, bool, int)
{
    return kNotSupported;
}

int FileTree::CreateDirectory(Directory*, const KString&) { return kNotSupported; }

int FileTree::RemoveDirectory(Directory*, Directory::iterator) { return kNotSupported; }

int FileTree::MoveDirectory(Directory*, Directory::iterator, Directory*, const KString&) { return kNotSupported; }

int FileTree::AddFile(Directory*, const KString&, const KString&, int) { return kNotSupported; }

int FileTree::AddFilePart(Directory*, const KString&, const KString&, int, std::int64_t, std::int64_t)
{
    return kNotSupported;
}

int FileTree::RemoveFile(Directory*, Directory::iterator) { return kNotSupported; }

int FileTree::MoveFile(Directory*, Directory::iterator, Directory*, const KString&) { return kNotSupported; }

int FileTree::SetAttribute(FSObject*, const AttributeKey&, std::unique_ptr<IAttribute>) { return kNotSupported; }

int FileTree::SetFileAttributes(FSObject*, std::uint32_t) { return kNotSupported; }

int FileTree::SetFileTimes(FSObject*, const FSTimes&) { return kNotSupported; }

void FileTree::ReplaceRoot(std::unique_ptr<Directory> root) { root_ = std::move(root); }

}  // namespace FileSys
