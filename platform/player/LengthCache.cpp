/*
 * Keeps files' lengths in one mutex-guarded list, the last found or stored first.
 */
#include "LengthCache.h"

namespace QlnPlayer {

namespace {

std::int64_t Nanoseconds(const struct timespec& time)
{
    // Widened before the product, which would overflow a 32-bit time_t: 2 s and 5 ns give
    // 2000000005.
    return static_cast<std::int64_t>(time.tv_sec) * 1000000000 + time.tv_nsec;
}

}  // namespace

FileKey FileKey::Of(const char* path, const struct stat& status)
{
    // The change time still moves when a rewrite sets the modification time back.
    return {path,
            static_cast<std::uint64_t>(status.st_dev),
            static_cast<std::uint64_t>(status.st_ino),
            static_cast<std::int64_t>(status.st_size),
            Nanoseconds(status.st_mtim),
            Nanoseconds(status.st_ctim)};
}

LengthCache& LengthCache::Instance()
{
    static LengthCache* cache = new LengthCache;  // never destroyed: plays may end during exit
    return *cache;
}

std::optional<SourceLength> LengthCache::Find(const FileKey& key)
{
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        if (it->first == key) {
            // Splicing relinks the node without copying it, so the iterator stays valid for the
            // return.
            entries_.splice(entries_.begin(), entries_, it);
            return it->second;
        }
    }
    return std::nullopt;
}

void LengthCache::Keep(const FileKey& key, const SourceLength& length)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Matched by path alone, so a changed file's older entry goes too.
    entries_.remove_if([&](const auto& entry) { return entry.first.path == key.path; });
    entries_.emplace_front(key, length);
    // One entry came in, so dropping the least recently used one is enough.
    if (entries_.size() > kEntries)
        entries_.pop_back();
}

}  // namespace QlnPlayer
