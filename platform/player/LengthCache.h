// LengthCache: the lengths found of the files opened lately, so that a file
// is measured once however often it is timed, checked and played (an added
// audio track is all three). A file is known again by its path and the
// status of the file decoded (device, inode, size, modification and change
// times, to the nanosecond): a file written since, or another file put at
// the path, is measured anew. Holds the 64 files used last; its lock is held
// only to look up or keep an entry, never while a file is measured.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <list>
#include <mutex>
#include <optional>
#include <string>

#include "PcmSource.h"

namespace QlnPlayer {

struct FileKey {
    std::string path;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t modified = 0;  // nanoseconds
    std::int64_t changed = 0;   // nanoseconds

    static FileKey Of(const char* path, const struct stat& status);
    bool operator==(const FileKey&) const = default;
};

class LengthCache {
public:
    static constexpr std::size_t kEntries = 64;

    static LengthCache& Instance();

    std::optional<SourceLength> Find(const FileKey& key);
    void Keep(const FileKey& key, const SourceLength& length);

private:
    std::mutex mutex_;
    std::list<std::pair<FileKey, SourceLength>> entries_;  // the last used first
};

}  // namespace QlnPlayer
