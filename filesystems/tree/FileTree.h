// Factories and counts of the file tree.
#pragma once

#include <cstdint>
#include <memory>

#include "filesystems/tree/DirectoryImpl.h"
#include "filesystems/tree/FileImpl.h"

namespace FileSys {

// A nameless file; it gets its name when it is added to a directory.
FileImpl* NewFile(const KString& sourcePath, const FSTimes& times, std::uint32_t attributes, std::uint64_t size);
// The same for the file sourceName in sourceFolder (a path ending in '/'),
// which the files of one folder share.
FileImpl* NewFile(std::shared_ptr<const KString> sourceFolder, const KString& sourceName, const FSTimes& times,
                  std::uint32_t attributes, std::uint64_t size);
// A nameless, empty directory; 0x10 is or-ed into the attribute word.
DirectoryImpl* NewDirectory(const FSTimes& times, std::uint32_t attributes);

// Children that are directories, with those of all deeper levels when recursive.
int CountSubdirectories(const Directory* directory, bool recursive);
// Sum of the sizes of the files directly in the directory, and in every
// subdirectory when recursive.
std::uint64_t GetTotalFileSize(const Directory* directory, bool recursive);

}  // namespace FileSys
