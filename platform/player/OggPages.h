// OggPages: the pages of an Ogg file (RFC 3533) as libogg finds them, read
// once from an offset on, and the codec a logical stream's first page names.
#pragma once

#include <ogg/ogg.h>
#include <sys/types.h>

#include "PcmSource.h"

namespace QlnPlayer {

// Reads the pages of a file from an offset up to an end through libogg,
// which checks each page's checksum and skips bytes that are no page (a
// page failing its checksum among them). libogg holds all the bytes a page
// header claims before it checks the page and may skip it, also where
// another page begins among them: what a decoder reads to find the same
// pages reaches behind the furthest such claim. The holes of a sparse file
// are skipped unread (no page begins in one); the reading ends at the end,
// at a failed read, and when the measuring or play is asked to stop
// (StopCheck.h).
class OggPageReader {
public:
    OggPageReader(int fd, off_t from, off_t end);
    ~OggPageReader();
    OggPageReader(const OggPageReader&) = delete;
    OggPageReader& operator=(const OggPageReader&) = delete;

    // The next page, and the offset it begins at: false behind the last.
    bool Next(ogg_page* page, off_t* offset);
    // Behind the furthest claim of a broken page met so far.
    off_t ClaimedTo() const { return claimedTo_; }
    // The bytes between the page Next gave last and the one before it (or
    // from) that are no page: junk, broken pages, a hole.
    off_t Skipped() const { return skipped_; }

private:
    int fd_;
    off_t end_;
    off_t at_;     // where the next read begins
    off_t taken_;  // the offset of the first byte libogg holds
    off_t claimedTo_ = 0;
    off_t pageEnd_;  // behind the page Next gave last
    off_t skipped_ = 0;
    ogg_sync_state sync_;
};

// The offset of the first Ogg page at or behind from, within kOggPageSearch
// bytes of it (as libvorbisfile looks for a file's first page behind junk:
// the page begins within its first read of 64 KiB), or -1.
constexpr off_t kOggPageSearch = 64 * 1024;
off_t FindOggPage(int fd, off_t from);

// The bytes of the first packet on page where it ends on the page (the
// lacing values up to the first below 255), else -1.
long FirstPacketBytes(const ogg_page& page);

// The codec of a logical stream whose first page is page, by its first
// packet: Vorbis by its identification header (Vorbis I specification
// 4.2.2) with its rate and channels, FLAC by its Ogg mapping's first packet
// (0x7F "FLAC", the version, the header count, "fLaC" and the STREAMINFO
// block, whose 20-bit rate and 3-bit channel count follow its block sizes
// and frame sizes), anything else another codec.
SourceLength::Format OggCodecOf(const ogg_page& page);

}  // namespace QlnPlayer
