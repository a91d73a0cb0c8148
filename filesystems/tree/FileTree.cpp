/*
 * Creates nodes on the heap and walks a subtree depth first to count directories or add up file
 * sizes.
 */
#include "filesystems/tree/FileTree.h"

#include <utility>

namespace FileSys {

FileImpl* NewFile(const KString& sourcePath, const FSTimes& times, std::uint32_t attributes, std::uint64_t size)
{
    // The caller owns the node until AddChild takes it over.
    return new FileImpl(sourcePath, times, attributes, size);
}

FileImpl* NewFile(std::shared_ptr<const KString> sourceFolder, const KString& sourceName, const FSTimes& times,
                  std::uint32_t attributes, std::uint64_t size)
{
    return new FileImpl(std::move(sourceFolder), sourceName, times, attributes, size);
}

DirectoryImpl* NewDirectory(const FSTimes& times, std::uint32_t attributes)
{
    return new DirectoryImpl(times, attributes);
}

int CountSubdirectories(const Directory* directory, bool recursive)
{
    int count = 0;
    for (const FSObject* child : *directory) {
        if (const Directory* sub = child->AsDirectory()) {
            // The directory passed in is not counted: if it holds a, and a holds b, the answer is
            // 1, or 2 when recursive.
            ++count;
            if (recursive)
                count += CountSubdirectories(sub, true);
        }
    }
    return count;
}

std::uint64_t GetTotalFileSize(const Directory* directory, bool recursive)
{
    std::uint64_t total = 0;
    for (const FSObject* child : *directory) {
        // A directory's GetSize is its number of children, not bytes, so it must not enter the
        // sum.
        if (child->IsFile())
            total += child->GetSize();
        else if (recursive)
            total += GetTotalFileSize(child->AsDirectory(), true);
    }
    return total;
}

}  // namespace FileSys
