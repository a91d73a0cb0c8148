// FileHead: what the decoders read of a file's first bytes to tell its
// format before they take it.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace QlnPlayer {

// Where the audio of a file begins: behind the tags at its start, ID3v2
// tags (a file tagged twice has two, one behind the other; each tag's size
// in four 7-bit bytes at 6-9, a 10-byte footer when flag bit 4 is set) and
// APEv2 tags with a header (ApeTagClosed), in any order, else at 0. A size
// whose bytes are not 7-bit (a tagger's fault) counts with their top bits
// dropped, as libsndfile and libFLAC count it.
off_t SkipTags(int fd);

// What the bytes at the start of a file's audio name: MPEG audio (a frame
// sync, IsMpegSync), a RIFF or RF64 WAVE file, an AIFF or AIFF-C file
// (FORM), FLAC ("fLaC"), an Ogg page ("OggS"), or none of them (junk or a
// gap before MPEG frames, an APE tag, another format).
enum class Content { Mpeg, Wave, Aiff, Flac, Ogg, Unnamed };
Content ContentAt(int fd, off_t at);
// Where a file's audio begins and what it is: behind its tags (SkipTags),
// or, where what follows them is named by none, the first Ogg page within
// kOggPageSearch bytes of junk behind them (as libvorbisfile searches an
// Ogg stream's start; libFLAC searches on, but a file the page is not found
// in so near goes to the MPEG walk, which reads it once).
struct AudioStart {
    off_t offset = 0;
    Content content = Content::Unnamed;
};
AudioStart FindAudioStart(int fd);

// What the walk over the chunks of a WAVE file (RIFF or RF64, at start in
// the file; of another file nothing) finds before its data chunk: the format tag of its fmt chunk
// (of a WAVE_FORMAT_EXTENSIBLE one, its subformat's), and where a data
// chunk's size of 0 lies though bytes follow it (a recorder that stopped
// before it wrote its header). The walk ends at the data chunk, at a chunk
// that runs past the file's end, at a chunk name that is not four printable
// characters (zeros: libsndfile's reading of the chunks ends there too), in
// a hole of a sparse file (unread), after kWaveEmptyChunkRun chunks of size
// 0 in a row, and when the measuring is asked to stop (StopCheck.h).
struct WaveChunks {
    std::uint16_t formatTag = 0;  // 0: no fmt chunk found
    off_t emptyDataSizeAt = -1;   // the offset of that size, else -1

    // MPEG audio (WAVE_FORMAT_MPEG, WAVE_FORMAT_MPEGLAYER3), which libsndfile
    // hands to a libmpg123 of its own.
    bool HoldsMpegAudio() const { return formatTag == 0x0050 || formatTag == 0x0055; }
};
constexpr int kWaveEmptyChunkRun = 16;
WaveChunks WalkWaveChunks(int fd, off_t start);

// Whether the 10 bytes at head begin an ID3v2 tag: "ID3" and a version (not
// FFh).
bool IsId3v2Start(const unsigned char* head);
// Whether they are an ID3v2 tag header: that, and the size's four 7-bit
// bytes (as libmpg123 takes a tag: it searches through a header of another
// size as junk).
bool IsId3v2Header(const unsigned char* head);
// The bytes of the ID3v2 tag whose 10-byte header is head.
off_t Id3v2TagBytes(const unsigned char* head);

// Whether the file holds the bytes of signature at offset at.
bool HasSignature(int fd, off_t at, std::string_view signature);

// Reads bytes bytes of the file at offset at into buffer, as far as the file
// goes: the bytes read, fewer where it ends or a read fails.
std::size_t ReadAt(int fd, void* buffer, std::size_t bytes, off_t at);

// Where the file's data goes on from offset at: at itself, or the end of
// the hole of a sparse file that at lies in (SEEK_DATA); -1 when nothing
// but a hole is left up to the file's end. A hole reads as zeros, where no
// frame or page of any format starts: the walks skip it unread.
off_t NextData(int fd, off_t at);

// Whether the bytes at head begin with an MPEG audio frame's sync: eleven
// set bits (ISO/IEC 11172-3 2.4.2.3, and MPEG-2.5's).
inline bool IsMpegSync(const unsigned char* head) { return head[0] == 0xFF && (head[1] & 0xE0) == 0xE0; }

// The 32-bit little-endian number at p (RIFF chunk sizes, APE tag fields).
inline std::uint32_t LittleEndian32(const unsigned char* p)
{
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// An ID3v1 tag: "TAG" and 125 bytes more, at a file's end.
constexpr off_t kId3v1TagBytes = 128;

// An APEv2 tag's header or footer: "APETAGEX", 32 bytes, the tag's size at
// 12 (its items and footer, not its header) and its flags at 20.
constexpr off_t kApeTagFooterBytes = 32;
inline std::uint32_t ApeTagSize(const unsigned char* footer) { return LittleEndian32(footer + 12); }
// Flag bit 31: the tag has a header as well.
inline bool ApeTagHasHeader(const unsigned char* footer) { return (LittleEndian32(footer + 20) & 1u << 31) != 0; }
// Flag bit 29: these 32 bytes are the tag's header, not its footer.
inline bool ApeTagIsHeader(const unsigned char* footer) { return (LittleEndian32(footer + 20) & 1u << 29) != 0; }
// The bytes of the APEv2 tag whose header is head: the header, the items
// and the footer.
inline off_t ApeTagBytes(const unsigned char* head) { return kApeTagFooterBytes + off_t{ApeTagSize(head)}; }
// Whether the 32 bytes where the tag whose header is head ends by its size
// (footer, null where that is past the file's end) are its footer: a tag
// whose size lies (past the file's end, or into the audio) has none there.
bool ApeTagClosed(const unsigned char* head, const unsigned char* footer);

// Where the tags at the end of a file of size bytes begin, found from their
// ends: an ID3v1 tag ("TAG", 128 bytes) and, before it or at the end, an
// APEv2 tag by its footer (the items and footer its size counts, and the
// header where its flags say it has one; a tag written without its header
// is whole so). size where there is none, or where a footer's size runs
// past the file's start.
off_t EndBeforeTags(int fd, off_t size);

}  // namespace QlnPlayer
