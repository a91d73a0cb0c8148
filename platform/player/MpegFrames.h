// MpegFrames: the frames of an MPEG audio file (Layer I-III of MPEG-1,
// MPEG-2 and MPEG-2.5, ISO/IEC 11172-3 2.4.2.3 and 13818-3), found from
// their headers by one read of the file, and the gapless trimming that the
// file's Xing/Info frame and LAME tag announce.
//
// What counts as a frame is what mpg123 and ffmpeg decode of a sound file
// and never junk turned into sound:
// - the audio starts behind the tags at the file's start (ID3v2 tags, as
//   many as follow each other, an APE or an ID3v1 tag), each skipped by its
//   size, never searched for frames; an APE tag whose size does not end at
//   its footer (a size that runs past the file's end or into the frames) is
//   junk, searched for the first frame as libmpg123 searches an APE tag at
//   a stream's start;
// - the tags at the file's end, found from their ends (EndBeforeTags: an
//   APEv2 tag by its footer, also one written without its header, and an
//   ID3v1 tag), end the audio where they begin;
// - the first frame lies within kFirstFrameSearch bytes of junk behind
//   them (as mpg123 and ffmpeg search the start of a stream), and the next
//   frame header of its format and channel mode follows it;
// - a frame of the stream's format (version, layer, rate) that follows the
//   frame before it is taken as it is;
// - past junk (a damaged stretch), a frame of that format counts when the
//   next header of that format follows it (or the file, or a tag, ends
//   there);
// - a frame of another format (files of other rates joined) counts when
//   kChangeRun frames of that format follow each other: from there on that
//   format is the stream's, as a stretch of its own rate;
// - ID3v1, ID3v2 and APE tags between frames are skipped, a Lyrics3 tag
//   ends the audio.
// Holes of a sparse file are skipped unread (SEEK_DATA): they hold zeros,
// in which no frame starts. The reading stops when the measurement or play
// on this thread is asked to stop (StopCheck.h).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <vector>

namespace QlnPlayer {

struct MpegFormat {
    int version = 0;  // 1 MPEG-1, 2 MPEG-2, 3 MPEG-2.5
    int layer = 0;
    std::uint32_t rate = 0;
    bool operator==(const MpegFormat&) const = default;
};

// Samples per channel of a frame of format.
std::uint32_t SamplesPerFrame(const MpegFormat& format);

struct MpegFrame {
    off_t offset = 0;
    std::uint32_t bytes = 0;
    std::uint32_t samples = 0;  // per channel
    MpegFormat format;
    // Of a free-format frame (bitrate index 0): the bytes of its stream's
    // frames but for padding, header included (0 for a set bitrate).
    std::uint32_t freeFormatBytes = 0;
    bool mono = false;       // single channel mode
    bool afterJunk = false;  // a stretch that is no frame lies before it
};

// The trimming of the encoder's delay and padding that a LAME tag announces
// for the frames its Xing/Info frame counts, as libmpg123 applies it
// (frames behind the counted ones are decoded whole, the counted ones
// trimmed as announced): the samples of each frame that are kept.
struct MpegGapless {
    std::uint64_t frames = 0;  // counted by the Xing/Info frame, 0 when it gives no count
    bool trims = false;        // a LAME tag with the delay and padding
    std::uint64_t begin = 0;   // first sample kept, of the whole stream
    std::uint64_t end = 0;     // the sample behind the last one kept of the counted frames

    // The samples [first, last) of the frame at index (0 for the first audio
    // frame) with samples per frame that are kept.
    void Kept(std::uint64_t index, std::uint32_t samples, std::uint32_t* first, std::uint32_t* last) const;
    // The length that the header announces at samples per frame.
    std::uint64_t Announced(std::uint32_t samples) const;
};

class MpegFrameReader {
public:
    // Junk searched for the first frame: libmpg123's and ffmpeg's 64 KiB.
    static constexpr off_t kFirstFrameSearch = 65536;
    static constexpr int kChangeRun = 4;

    // Reads fd (not owned) from its start.
    explicit MpegFrameReader(int fd);

    // Finds the first frame: false when the file holds no MPEG audio there.
    bool Start();
    // The next frame, its bytes in *data (valid until the next call): false
    // at the end of the audio, or when stopped or unreadable (Failed()).
    bool Next(MpegFrame* frame, const unsigned char** data);

    const MpegGapless& Gapless() const { return gapless_; }
    const MpegFormat& FirstFormat() const { return first_.format; }
    int FirstChannels() const { return first_.mono ? 1 : 2; }
    // After the end: whether what decodes ends before the file's data does
    // (junk or a frame cut off at its end, not a tag).
    bool EndsEarly() const { return endsEarly_; }
    bool Failed() const { return failed_; }

private:
    // The bytes [at, at + count) in the buffer: null when the file ends
    // before (or a read fails: failed_).
    const unsigned char* Bytes(off_t at, std::size_t count);
    // The header at at, of a frame whole in the file: false when none.
    bool FrameAt(off_t at, MpegFrame* frame);
    // The bytes of the free-format frame whose header is at at, but for its
    // padding bytes: the distance to the next header alike (the stream's,
    // when known for the frame's format), 0 when none follows.
    std::uint32_t FreeFormatBytes(off_t at, const MpegFormat& format, std::uint32_t padding);
    // Whether a frame of format follows at at: a header of it, the file's
    // end or a tag.
    bool ConfirmedAt(off_t at, const MpegFormat& format);
    // The bytes a tag at at takes (0 for none); *last when the audio ends
    // with it.
    off_t TagAt(off_t at, bool* last);
    // Whether the tag at at is an APE tag whose header's size does not end
    // at its footer (it runs past the file's end, or into the frames).
    bool ApeSizeLies(off_t at);
    // Behind the tags that follow each other from at on, up to one whose
    // size lies.
    off_t BehindTags(off_t at);
    // From at on, the first frame that counts: false at the end.
    bool Search(off_t at, MpegFrame* frame);
    bool Accepts(const MpegFrame& candidate, bool contiguous);
    // The frame's format is the stream's from here on.
    void TakeFormatOf(const MpegFrame& frame);
    void ReadInfoFrame(const MpegFrame& frame);

    int fd_;
    off_t size_ = 0;
    off_t tagsAtEnd_ = 0;  // where the tags at the file's end begin, found from their ends (size_ for none)
    std::vector<unsigned char> buffer_;
    off_t bufferAt_ = 0;
    std::size_t bufferBytes_ = 0;
    off_t next_ = 0;  // where the next frame is looked for
    MpegFrame first_;
    MpegFormat format_;  // the stream's
    // Of a free-format stream, its frame size (MpegFrame::freeFormatBytes)
    // as found at the first frame of its format.
    std::uint32_t freeBytes_ = 0;
    MpegGapless gapless_;
    bool pendingFirst_ = false;
    bool endsEarly_ = false;
    bool failed_ = false;
    bool ended_ = false;
};

}  // namespace QlnPlayer
