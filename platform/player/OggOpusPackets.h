// OggOpusPackets: the audio packets of an Ogg Opus stream (RFC 7845) with
// what of each is played, found by one walk over its pages (OggPages.h),
// nothing decoded: the decoding and the timing of a file take the same
// walk, so that they agree.
//
// The stream is the first whose first page (among the first pages a link
// begins with) holds an identification header that ParseOpusHead takes;
// pages of other streams multiplexed with it are left alone. Behind its two
// headers (OpusHead, OpusTags) each packet plays for the samples its TOC
// byte gives (RFC 6716 3.1), but the first pre-skip samples of the link
// and, on the page that ends the stream, those past the page's granule
// position (counted from the granule position of the page before it; of a
// link whose first page ends it, from 0), as libopusfile and ffmpeg trim
// them. Other granule positions are not followed: the packets' own length
// is the stream's. A packet whose TOC gives no length is lost (nothing of
// it plays), and so are the packets of pages missing from the stream's
// sequence (a hole): the walk goes on behind them, as ffmpeg does. A packet
// whose framing does not fit the streams its link's header names
// (OpusFraming.h) is given as one that does not decode: the decoder
// refuses it, and it plays nothing, as ffmpeg leaves it out.
//
// The comment header is skipped whatever its size (pictures may make it
// megabytes long): where it goes on past its first page, only its name is
// read, and its pages are passed over without being held, up to the one it
// ends on, behind which (RFC 7845 3: the page it ends on holds nothing
// else) the audio packets begin. A page missing among them ends the walk at
// the link, as a broken comment header does.
//
// A file of streams joined end to end (links of a chain, each begun by its
// first pages) is walked link by link while each is an Opus stream that
// ParseOpusHead takes, of any channel count; the walk ends at a link of
// another codec (named where it is Vorbis or FLAC), also one under the
// serial number of the stream before, at an Opus link it does not take, and
// at a link whose second packet is no OpusTags header.
#pragma once

#include <ogg/ogg.h>
#include <sys/types.h>

#include <cstdint>
#include <deque>
#include <optional>
#include <string>

#include "OggPages.h"
#include "OpusHead.h"
#include "PcmSource.h"

namespace QlnPlayer {

// An audio packet: its bytes (valid until the walk's next call), the
// samples it decodes to at 48 kHz, of which [keepFrom, keepTo) are played.
struct OpusPacket {
    const unsigned char* data = nullptr;
    long bytes = 0;
    int samples = 0;
    int keepFrom = 0;
    int keepTo = 0;
    bool linkBegins = false;  // the first audio packet of a link (Head() is its header)
    bool afterLoss = false;   // packets before it were lost (a hole, or a packet of no length)
    bool framed = true;       // framed as the link's header's streams take it, else it does not decode
};

class OggOpusPackets {
public:
    // The stream of the file from from (its first page) up to end.
    OggOpusPackets(int fd, off_t from, off_t end);
    ~OggOpusPackets();
    OggOpusPackets(const OggOpusPackets&) = delete;
    OggOpusPackets& operator=(const OggOpusPackets&) = delete;

    // Reads the first link's headers: false when its first page begins no
    // Opus stream that ParseOpusHead takes, or its second packet is no
    // OpusTags header.
    bool Begin();
    // The next audio packet: false behind the last.
    bool Next(OpusPacket* packet);
    // The header of the link of the packet given last (the first link's
    // after Begin).
    const OpusHead& Head() const { return head_; }

    // Behind the last packet: whether the file goes on past the walk's end
    // (no last page that ends the stream, bytes behind the last page, or a
    // link the walk does not follow).
    bool CutShort() const;
    // What a walk reads to find the same pages.
    off_t ReadEnd() const { return readEnd_; }
    // The link of another codec the walk ends at, where it is named.
    const std::optional<SourceLength::Format>& ChangesTo() const { return changesTo_; }

    // Why nothing of the stream of the file from from up to end decodes,
    // in words for the log, where its first audio packet tells it: "its
    // packets do not fit the 255 streams its identification header names"
    // where that packet's framing does not; else empty.
    static std::string Refusal(int fd, off_t from, off_t end);

private:
    // Behind the identification header, the comment header is read on its
    // first page (Tags), or passed over page by page where it goes on past
    // that page (LongTags).
    enum class Stage { Head, Tags, LongTags, Audio };
    // Takes the page at offset: false where the walk ends at it.
    bool Take(ogg_page& page, off_t offset);
    // Queues the audio packets that end on the page just taken, trimmed,
    // behind the link's two headers: false where the second is no OpusTags
    // header (the walk ends at the link).
    bool QueuePackets(const ogg_page& page);
    // Ends the walk at offset, where a link of codec (where named) begins:
    // false.
    bool EndAt(off_t offset, const std::optional<SourceLength::Format>& codec);

    off_t size_ = 0;
    OggPageReader reader_;
    ogg_stream_state stream_;
    int serial_ = 0;
    bool choosing_ = false;           // among a link's first pages, none of an Opus stream yet
    off_t linkAt_ = 0;                // where the link's first page begins
    SourceLength::Format linkCodec_;  // named by that page
    bool open_ = false;               // a link's Opus stream is being read
    bool linkData_ = false;           // a page of its stream behind its first page was read
    Stage stage_ = Stage::Head;
    OpusHead head_;
    long tagsPage_ = 0;  // the sequence number of the comment header's page passed over last
    bool linkBegins_ = false;
    std::int64_t linkSamples_ = 0;  // decoded of the link so far, pre-skip included
    std::int64_t lastGranule_ = 0;  // of the stream's page before, from 0 at the link's start
    bool lastGranuleKnown_ = false;
    bool loss_ = false;
    bool ended_ = false;    // the last page of the stream ended it
    bool stopped_ = false;  // the walk ended at a link it does not follow
    std::deque<OpusPacket> queue_;
    off_t end_ = 0;
    off_t readEnd_ = 0;
    std::optional<SourceLength::Format> changesTo_;
};

}  // namespace QlnPlayer
