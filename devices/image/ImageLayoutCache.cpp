/*
 * Keeps image descriptions in a list ordered by last use, keyed by path and extension. Find copies
 * an entry under the lock, compares the file stamps without it, and takes the lock again only to
 * drop a stale entry. Store replaces the entry of the same key and drops the oldest one.
 */
#include "devices/image/ImageLayoutCache.h"

#include <algorithm>

namespace DrvLib {

ImageLayoutCache& ImageLayoutCache::Instance()
{
    // Never destroyed: a job may use it while the process exits.
    static ImageLayoutCache* cache = new ImageLayoutCache;
    return *cache;
}

bool ImageLayoutCache::Find(const std::string& path, const std::string& extension, DiscLayout* layout,
                            std::vector<std::string>* dataFiles)
{
    auto matches = [&](const Entry& e) { return e.path == path && e.extension == extension; };
    Entry found;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto it = std::find_if(entries_.begin(), entries_.end(), matches);
        if (it == entries_.end())
            return false;
        // Moves the list node itself to the front; nothing is copied and the iterator stays valid.
        entries_.splice(entries_.begin(), entries_, it);
        found = *it;
    }
    // The files are looked at without the lock: a slow file system holds up
    // only this call.
    const bool same = std::all_of(found.files.begin(), found.files.end(),
                                  [](const FileStamp& stamp) { return StampOf(stamp.path) == stamp; });
    if (!same) {
        std::lock_guard<std::mutex> lock(mutex_);
        // Another thread may have stored a newer description while the lock was free; comparing
        // the stamps spares that one.
        std::erase_if(entries_, [&](const Entry& e) { return matches(e) && e.files == found.files; });
        return false;
    }
    *layout = std::move(found.layout);
    *dataFiles = std::move(found.dataFiles);
    return true;
}

void ImageLayoutCache::Store(const std::string& path, const std::string& extension, std::vector<FileStamp> files,
                             std::vector<std::string> dataFiles, const DiscLayout& layout)
{
    std::lock_guard<std::mutex> lock(mutex_);
    std::erase_if(entries_, [&](const Entry& e) { return e.path == path && e.extension == extension; });
    entries_.push_front(Entry{path, extension, std::move(files), std::move(dataFiles), layout});
    // The 17th entry pushes out the last of the list.
    if (entries_.size() > kEntries)
        entries_.pop_back();
    // Neither Clear nor a dropped entry lowers this count.
    ++stored_;
}

void ImageLayoutCache::Clear()
{
    std::lock_guard<std::mutex> lock(mutex_);
    entries_.clear();
}

uint64_t ImageLayoutCache::StoredCount() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return stored_;
}

}  // namespace DrvLib
