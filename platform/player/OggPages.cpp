/*
 * Walks a file's bytes through libogg's sync buffer and hands out whole pages with their file
 * offsets, which libogg itself does not track. Next alternates between seeking a page in the held
 * bytes and reading another chunk behind them, keeping taken_ and at_ in step with the buffer's
 * two ends. The free functions build on this: one runs a short-lived reader to locate a page, the
 * others look into a page already given.
 */
#include "OggPages.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "FileHead.h"
#include "StopCheck.h"

namespace QlnPlayer {

namespace {

constexpr std::size_t kScanBytes = 64 * 1024;

// The bytes of the page whose first held bytes are at head, as its header
// claims them (0 where they hold no whole page header).
long ClaimedPageBytes(const unsigned char* head, long held)
{
    if (held < 27 || std::memcmp(head, "OggS", 4) != 0 || held < 27 + head[26])
        return 0;
    long bytes = 27 + head[26];
    for (int i = 0; i < head[26]; ++i)
        bytes += head[27 + i];
    return bytes;
}

}  // namespace

OggPageReader::OggPageReader(int fd, off_t from, off_t end)
    : fd_(fd), end_(end), at_(from), taken_(from), pageEnd_(from)
{
    ogg_sync_init(&sync_);
}

OggPageReader::~OggPageReader() { ogg_sync_clear(&sync_); }

// The page points into sync_'s buffer, so it must be used before the next call, which may move
// those bytes.
bool OggPageReader::Next(ogg_page* page, off_t* offset)
{
    for (;;) {
        // Taken before the seek, which moves returned past the bytes it rejects.
        const unsigned char* head = sync_.data + sync_.returned;
        const long held = sync_.fill - sync_.returned;
        const long n = ogg_sync_pageseek(&sync_, page);
        if (n < 0) {
            // Bytes that are no page; a broken page's claim is read whole.
            claimedTo_ = std::max<off_t>(claimedTo_, taken_ + ClaimedPageBytes(head, held));
            taken_ -= n;
            continue;
        }
        if (n > 0) {
            *offset = taken_;
            skipped_ = taken_ - pageEnd_;
            taken_ += n;
            pageEnd_ = taken_;
            return true;
        }
        // With part of a page held, at_ must stay put: a jump would join bytes that are not
        // adjacent in the file.
        if (sync_.fill == sync_.returned) {
            // Nothing held: a page begins at the next data at the earliest.
            at_ = NextData(fd_, at_);
            if (at_ < 0)
                return false;
            taken_ = at_;
        }
        const auto want = static_cast<std::size_t>(std::clamp<off_t>(end_ - at_, 0, kScanBytes));
        char* buffer = ogg_sync_buffer(&sync_, static_cast<long>(kScanBytes));
        const ssize_t read = buffer != nullptr && want != 0 && !StopRequested() ? pread(fd_, buffer, want, at_) : -1;
        if (read <= 0)
            return false;
        ogg_sync_wrote(&sync_, static_cast<long>(read));
        at_ += read;
    }
}

off_t FindOggPage(int fd, off_t from)
{
    ogg_page page;
    off_t offset = -1;
    // The extra chunk lets a page that begins just inside the window be read whole, as a page has
    // at most 65307 bytes.
    OggPageReader reader(fd, from, from + kOggPageSearch + kScanBytes);
    return reader.Next(&page, &offset) && offset < from + kOggPageSearch ? offset : -1;
}

long FirstPacketBytes(const ogg_page& page)
{
    long bytes = 0;
    for (int i = 0; i < page.header[26]; ++i) {
        const unsigned char lacing = page.header[27 + i];
        bytes += lacing;
        // A 510-byte packet has lacing 255, 255, 0, so a full last segment still needs its
        // terminator.
        if (lacing < 255)
            return bytes <= page.body_len ? bytes : -1;
    }
    return -1;
}

SourceLength::Format OggCodecOf(const ogg_page& page)
{
    const unsigned char* body = page.body;
    if (page.body_len >= 16 && body[0] == 1 && std::memcmp(body + 1, "vorbis", 6) == 0)
        return {LittleEndian32(body + 12), body[11], SourceFormat::Vorbis};
    if (page.body_len >= 30 && body[0] == 0x7F && std::memcmp(body + 1, "FLAC", 4) == 0 &&
        std::memcmp(body + 9, "fLaC", 4) == 0)
        return {static_cast<std::uint32_t>(body[27] << 12 | body[28] << 4 | body[29] >> 4),
                static_cast<std::uint32_t>((body[29] >> 1 & 7) + 1), SourceFormat::Flac};
    return {};
}

}  // namespace QlnPlayer
