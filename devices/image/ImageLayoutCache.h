// ImageLayoutCache: the descriptions of the images the image-file drive has
// read, kept while the files they were read from stay the same. Every call
// of the host that reads an image opens a new drive over it; the drive takes
// the description from here when the image and each side file it consulted
// still carry the stamp they had (same device, inode, size and modification
// time, or still absent), and reads the image again otherwise.
//
// At most kEntries images are kept, the least recently used going first;
// each entry holds a description (tracks, sessions, index positions), never
// file contents. Threads: every operation takes the cache's own lock.
#pragma once

#include "devices/image/ImageFiles.h"
#include "devices/media/MediaRecords.h"

#include <cstddef>
#include <cstdint>
#include <list>
#include <mutex>
#include <string>
#include <vector>

namespace DrvLib {

class ImageLayoutCache {
public:
    static constexpr std::size_t kEntries = 16;

    static ImageLayoutCache& Instance();

    // The description of the image at path (with the reader of extension)
    // and the data files its tracks read from (numbered from 1 in this
    // order), when every file it was read from still looks as stamped; false,
    // and the entry forgotten, otherwise.
    bool Find(const std::string& path, const std::string& extension, DiscLayout* layout,
              std::vector<std::string>* dataFiles);
    // Keeps the description read from files stamped before they were read.
    void Store(const std::string& path, const std::string& extension, std::vector<FileStamp> files,
               std::vector<std::string> dataFiles, const DiscLayout& layout);
    void Clear();

    // How many descriptions were stored since the start: one per image read.
    uint64_t StoredCount() const;

private:
    struct Entry {
        std::string path;
        std::string extension;
        std::vector<FileStamp> files;
        std::vector<std::string> dataFiles;
        DiscLayout layout;
    };

    mutable std::mutex mutex_;
    std::list<Entry> entries_;  // most recently used first
    uint64_t stored_ = 0;
};

}  // namespace DrvLib
