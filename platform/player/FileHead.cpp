/*
 * Tells where a file's audio starts and ends and what format it is, from a few reads at absolute
 * offsets. FindAudioStart first has SkipTags pass the leading tags, then ContentAt name the bytes
 * there, and searches for an Ogg page only if they stay unnamed. EndBeforeTags works inward from
 * the other end, and WalkWaveChunks checks for itself that a WAVE file lies at its start. Nothing
 * is kept between calls, and failed reads show up as short ones.
 */
#include "FileHead.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "OggPages.h"
#include "StopCheck.h"

namespace QlnPlayer {

off_t SkipTags(int fd)
{
    // Read in blocks: a file may hold many small tags one behind the other
    // (read once, as the walk over its frames reads it).
    constexpr std::size_t kHeader = 10;
    unsigned char block[4096];
    off_t blockAt = 0;
    std::size_t got = 0;
    off_t at = 0;
    for (;;) {
        // Refilled once fewer than 32 bytes are held from at, so a whole APE header can be
        // compared. Two 100-byte tags at the start share one read, as 100 + 32 is within 4096.
        if (at + kApeTagFooterBytes > blockAt + static_cast<off_t>(got)) {
            blockAt = at;
            got = ReadAt(fd, block, sizeof block, at);
            if (got < kHeader)
                break;
        }
        const unsigned char* head = block + (at - blockAt);
        const std::size_t held = got - static_cast<std::size_t>(at - blockAt);
        if (IsId3v2Start(head)) {
            at += Id3v2TagBytes(head);
            continue;
        }
        // The footer lies at at + ApeTagSize, since the size leaves out the header: with a size of
        // 132 at offset 0 it is read at 132, and the tag ends at 164.
        unsigned char footer[kApeTagFooterBytes];
        if (held < kApeTagFooterBytes || std::memcmp(head, "APETAGEX", 8) != 0 || !ApeTagIsHeader(head) ||
            !ApeTagClosed(head, ReadAt(fd, footer, sizeof footer, at + ApeTagBytes(head) - kApeTagFooterBytes) ==
                                                sizeof footer
                                        ? footer
                                        : nullptr))
            break;
        at += ApeTagBytes(head);
    }
    return at;
}

bool ApeTagClosed(const unsigned char* head, const unsigned char* footer)
{
    // The size counts the footer, so less than 32 cannot be right; a size of 0 would lead back to
    // the header itself.
    return ApeTagSize(head) >= kApeTagFooterBytes && footer != nullptr && std::memcmp(footer, "APETAGEX", 8) == 0 &&
           !ApeTagIsHeader(footer);
}

off_t EndBeforeTags(int fd, off_t size)
{
    off_t end = size;
    // The ID3v1 tag comes off first, because an APE footer can only be found directly before it.
    if (end >= kId3v1TagBytes && HasSignature(fd, end - kId3v1TagBytes, "TAG"))
        end -= kId3v1TagBytes;
    unsigned char footer[kApeTagFooterBytes] = {};
    if (end >= kApeTagFooterBytes && ReadAt(fd, footer, sizeof footer, end - kApeTagFooterBytes) == sizeof footer &&
        std::memcmp(footer, "APETAGEX", 8) == 0) {
        // Of 1000 bytes with an ID3v1 tag, 872 are left; a footer size of 200 plus a header takes
        // 232 more, giving 640.
        const off_t bytes = off_t{ApeTagSize(footer)} + (ApeTagHasHeader(footer) ? kApeTagFooterBytes : 0);
        if (bytes <= end)
            end -= bytes;
    }
    return end;
}

Content ContentAt(int fd, off_t at)
{
    // Zeroed, so that in a file ending after 4 to 11 bytes the comparisons at 8 fail instead of
    // reading stray bytes.
    unsigned char head[12] = {};
    if (ReadAt(fd, head, sizeof head, at) < 4)
        return Content::Unnamed;
    const auto is = [&](std::size_t offset, std::string_view signature) {
        return std::memcmp(head + offset, signature.data(), signature.size()) == 0;
    };
    if (IsMpegSync(head))
        return Content::Mpeg;
    if ((is(0, "RIFF") || is(0, "RF64")) && is(8, "WAVE"))
        return Content::Wave;
    if (is(0, "FORM") && (is(8, "AIFF") || is(8, "AIFC")))
        return Content::Aiff;
    if (is(0, "fLaC"))
        return Content::Flac;
    if (is(0, "OggS"))
        return Content::Ogg;
    return Content::Unnamed;
}

AudioStart FindAudioStart(int fd)
{
    const off_t offset = SkipTags(fd);
    const Content content = ContentAt(fd, offset);
    if (content != Content::Unnamed)
        return {offset, content};
    const off_t page = FindOggPage(fd, offset);
    return page < 0 ? AudioStart{offset, content} : AudioStart{page, Content::Ogg};
}

WaveChunks WalkWaveChunks(int fd, off_t start)
{
    WaveChunks found;
    struct stat status {};
    if (ContentAt(fd, start) != Content::Wave || fstat(fd, &status) != 0)
        return found;
    int empty = 0;
    // Starts behind "RIFF", the size and "WAVE", 12 bytes in all.
    for (off_t at = start + 12; at + 8 <= status.st_size && empty < kWaveEmptyChunkRun && !StopRequested();) {
        unsigned char chunk[8 + 26] = {};  // the header and as much of a fmt chunk as is read
        if (NextData(fd, at) != at || ReadAt(fd, chunk, 8, at) != 8 ||
            !std::all_of(chunk, chunk + 4, [](unsigned char c) { return c >= 0x20 && c < 0x7F; }))
            break;
        const std::uint32_t size = LittleEndian32(chunk + 4);
        if (std::memcmp(chunk, "data", 4) == 0) {
            if (size == 0 && at + 8 < status.st_size)
                found.emptyDataSizeAt = at + 4;
            break;
        }
        if (std::memcmp(chunk, "fmt ", 4) == 0 && size >= 2 && ReadAt(fd, chunk + 8, 26, at + 8) >= 2) {
            found.formatTag = static_cast<std::uint16_t>(chunk[8] | chunk[9] << 8);
            if (found.formatTag == 0xFFFE && size >= 26)  // WAVE_FORMAT_EXTENSIBLE: the subformat's first two bytes
                found.formatTag = static_cast<std::uint16_t>(chunk[8 + 24] | chunk[8 + 25] << 8);
        }
        empty = size == 0 ? empty + 1 : 0;
        // A size of 5 moves on by 8 + 5 + 1 = 14. Even a size of 0 moves on by 8, so the walk
        // cannot stand still.
        at += 8 + off_t{size} + (size & 1);  // chunks are padded to even sizes
    }
    return found;
}

bool IsId3v2Start(const unsigned char* head)
{
    return std::memcmp(head, "ID3", 3) == 0 && head[3] != 0xFF && head[4] != 0xFF;
}

bool IsId3v2Header(const unsigned char* head)
{
    return IsId3v2Start(head) && ((head[6] | head[7] | head[8] | head[9]) & 0x80) == 0;
}

off_t Id3v2TagBytes(const unsigned char* head)
{
    // Each byte gives 7 bits: 00 00 02 01 is 2 * 128 + 1 = 257, so the tag takes 267 bytes, or 277
    // with a footer.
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
    // pread may return less than asked or be interrupted by a signal, so it is repeated until the
    // buffer is full, the file ends or an error comes.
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
    // This moves the descriptor's own file position, which the pread calls here do not depend on.
    const off_t data = lseek(fd, at, SEEK_DATA);
    if (data >= 0)
        return std::max(data, at);
    // A file system that knows no holes, or no seek for them, is read on.
    return errno == ENXIO ? -1 : at;
}

}  // namespace QlnPlayer
