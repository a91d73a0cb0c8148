#include "FileHead.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace QlnPlayer {

off_t SkipId3v2Tag(int fd)
{
    // Read in blocks: a file may hold many small tags one behind the other
    // (read once, as the walk over its frames reads it).
    constexpr std::size_t kHeader = 10;
    unsigned char block[4096];
    off_t blockAt = 0;
    std::size_t got = 0;
    off_t at = 0;
    for (;;) {
        if (at + static_cast<off_t>(kHeader) > blockAt + static_cast<off_t>(got)) {
            blockAt = at;
            got = ReadAt(fd, block, sizeof block, at);
            if (got < kHeader)
                break;
        }
        const unsigned char* head = block + (at - blockAt);
        if (!IsId3v2Header(head))
            break;
        at += Id3v2TagBytes(head);
    }
    return at;
}

bool IsId3v2Header(const unsigned char* head)
{
    return std::memcmp(head, "ID3", 3) == 0 && head[3] != 0xFF && head[4] != 0xFF &&
           ((head[6] | head[7] | head[8] | head[9]) & 0x80) == 0;
}

off_t Id3v2TagBytes(const unsigned char* head)
{
    const off_t size = (head[6] & 0x7FL) << 21 | (head[7] & 0x7FL) << 14 | (head[8] & 0x7FL) << 7 | (head[9] & 0x7FL);
    return 10 + size + ((head[5] & 0x10) != 0 ? 10 : 0);
}

bool HasSignature(int fd, off_t at, std::string_view signature)
{
    char head[16] = {};
    if (signature.size() > sizeof head)
        return false;
    return pread(fd, head, signature.size(), at) == static_cast<ssize_t>(signature.size()) &&
           std::memcmp(head, signature.data(), signature.size()) == 0;
}

std::size_t ReadAt(int fd, void* buffer, std::size_t bytes, off_t at)
{
    std::size_t got = 0;
    while (got < bytes) {
        const ssize_t n =
                pread(fd, static_cast<unsigned char*>(buffer) + got, bytes - got, at + static_cast<off_t>(got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    return got;
}

off_t NextData(int fd, off_t at)
{
    const off_t data = lseek(fd, at, SEEK_DATA);
    if (data >= 0)
        return std::max(data, at);
    // A file system that knows no holes, or no seek for them, is read on.
    return errno == ENXIO ? -1 : at;
}

}  // namespace QlnPlayer
