// OggFlacFrames: the frames of an Ogg FLAC file (FLAC's Ogg mapping: a
// first packet of 0x7F "FLAC", the mapping's version, the count of header
// packets, "fLaC" and the STREAMINFO block; the other metadata blocks a
// packet each; then one frame a packet), found by one walk over its pages
// (OggPages.h) and packets, nothing decoded. A frame is a packet that is
// one whole frame of the stream's format: its header (FlacFrames.h) and its
// CRC-16 check; any other packet behind the headers, and a stretch of
// pages lost (a hole in their sequence), is lost: as many bytes as the
// pages around it leave out, and a whole page's for each page missing from
// the sequence (pages cut out of a file, which leave no bytes). The stream is the one whose first page begins
// the file; pages of other streams multiplexed with it are left alone. A
// file of FLAC streams joined end to end (links of a chain, each begun by
// its first pages) is decoded whole while their rate, channels and sample
// size are the first's, as a native FLAC file joined is; the walk ends at a
// link of another format or codec, which it names.
#pragma once

#include <ogg/ogg.h>
#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "FlacFrames.h"
#include "OggPages.h"
#include "PcmSource.h"

namespace QlnPlayer {

class OggFlacFrames : public FlacFrameSource {
public:
    // The stream of the file from from (its first page) up to end.
    OggFlacFrames(int fd, off_t from, off_t end);
    ~OggFlacFrames() override;
    OggFlacFrames(const OggFlacFrames&) = delete;
    OggFlacFrames& operator=(const OggFlacFrames&) = delete;

    // Reads the stream's first packet: false when the first page begins no
    // Ogg FLAC stream.
    bool Begin();
    // "fLaC" and the first link's STREAMINFO block (as the last metadata
    // block): the header of a native stream whose frames these are.
    const std::vector<std::uint8_t>& NativeHeader() const { return nativeHeader_; }

    bool Next(FlacFrame* frame) override;
    off_t LostBytes() const override { return lostBefore_; }
    const std::uint8_t* Bytes() const override { return packet_.data(); }

    // Behind the last frame: whether the file goes on past the walk's end
    // (no last page that ends the stream, bytes behind the last page, or a
    // link the walk does not follow).
    bool CutShort() const;
    // Behind the last page read from, or where the link not followed begins.
    off_t End() const { return end_; }
    // What a walk reads to find the same pages: End(), or behind a broken
    // page's claim before it.
    off_t ReadEnd() const { return readEnd_; }
    // The link the walk does not follow, by its codec, rate and channels.
    const std::optional<SourceLength::Format>& ChangesTo() const { return changesTo_; }
    // The samples the links' STREAMINFO blocks claim (0 where one claims
    // none), and the last link's.
    std::uint64_t Total() const { return total_; }
    std::uint64_t LinkTotal() const { return format_.total; }

private:
    // Takes the page at offset: false where the walk ends before it.
    bool Take(ogg_page& page, off_t offset);
    // Takes the first packet of a link: false where it names no FLAC stream
    // (or, past the first link, none of the first's format).
    bool TakeFirstPacket(const ogg_packet& packet);
    // Ends the walk at offset, where a link of codec begins.
    void EndAt(off_t offset, const SourceLength::Format& codec);

    off_t size_ = 0;
    OggPageReader reader_;
    ogg_stream_state stream_;
    int serial_ = 0;
    off_t linkAt_ = 0;         // where the link's first page begins
    bool open_ = false;        // a link is being read
    bool linkData_ = false;    // a page of its stream behind its first page was read
    bool firstPacket_ = true;  // the link's first packet is next
    bool framesBegun_ = false;
    long nextPage_ = 0;     // the sequence number the stream's next page has
    bool ended_ = false;    // the last page of the stream ended it
    bool stopped_ = false;  // the walk ended at a link it does not follow
    FlacFormat first_;      // the first link's format
    FlacFormat format_;     // the link's
    std::uint64_t total_ = 0;
    bool totalKnown_ = true;
    std::vector<std::uint8_t> nativeHeader_;
    std::vector<std::uint8_t> packet_;  // the frame Next gave last
    off_t lost_ = 0;                    // lost since the frame before
    off_t lostBefore_ = 0;              // before the frame Next gave last
    off_t end_ = 0;
    off_t readEnd_ = 0;
    std::optional<SourceLength::Format> changesTo_;
};

}  // namespace QlnPlayer
