#include "OggOpusPackets.h"

#include <opus/opus.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "OpusFraming.h"

namespace QlnPlayer {

namespace {

// An audio packet longer than this is none of the stream's: what libogg
// holds of it is dropped. (The comment header, which pictures may make
// megabytes long, is passed over without being held.)
constexpr long kLongestHeldPacketBytes = 1L << 24;

}  // namespace

OggOpusPackets::OggOpusPackets(int fd, off_t from, off_t end) : reader_(fd, from, end)
{
    struct stat status {};
    size_ = fstat(fd, &status) == 0 ? status.st_size : 0;
    ogg_stream_init(&stream_, 0);
}

OggOpusPackets::~OggOpusPackets() { ogg_stream_clear(&stream_); }

bool OggOpusPackets::Begin()
{
    ogg_page page;
    off_t offset = 0;
    // The file's first page begins a link.
    if (!reader_.Next(&page, &offset) || ogg_page_bos(&page) == 0 || !Take(page, offset))
        return false;
    while (stage_ != Stage::Audio) {
        if (!reader_.Next(&page, &offset) || !Take(page, offset))
            return false;
    }
    return true;
}

bool OggOpusPackets::Take(ogg_page& page, off_t offset)
{
    const off_t behind = offset + page.header_len + page.body_len;
    const int serial = ogg_page_serialno(&page);
    const bool first = ogg_page_bos(&page) != 0;
    if (first && (!open_ || linkData_)) {
        // A link's first pages, one per stream: the first whose first
        // packet names Opus is the link's stream.
        if (!choosing_) {
            choosing_ = true;
            open_ = false;
            linkAt_ = offset;
            linkCodec_ = OggCodecOf(page);
        }
        const long bytes = FirstPacketBytes(page);
        if (bytes > 0 && NamesOpus(page.body, bytes)) {
            const std::optional<OpusHead> head = ParseOpusHead(page.body, bytes);
            if (!head)
                return EndAt(linkAt_, std::nullopt);
            head_ = *head;
            choosing_ = false;
            open_ = true;
            linkData_ = false;
            stage_ = Stage::Head;
            serial_ = serial;
            linkSamples_ = 0;
            lastGranule_ = 0;
            lastGranuleKnown_ = true;
            linkBegins_ = true;
            ogg_stream_reset_serialno(&stream_, serial);
        }
    } else if (choosing_) {
        // The link's first pages name no Opus stream: of another codec.
        const bool named = linkCodec_.codec != SourceFormat::Other;
        return EndAt(linkAt_, named ? std::optional(linkCodec_) : std::nullopt);
    }
    end_ = behind;
    readEnd_ = std::max(end_, reader_.ClaimedTo());
    if (!open_ || serial != serial_ || (first && linkData_))
        return true;  // a page of another stream of the link
    if (!first)
        linkData_ = true;
    ended_ = ogg_page_eos(&page) != 0;
    // FirstPacketBytes: of a page that goes on with a packet, where that
    // packet ends on it (a page of no packet at all goes to libogg).
    if (stage_ == Stage::Tags && ogg_page_continued(&page) == 0 && page.header[26] != 0 && FirstPacketBytes(page) < 0) {
        // A comment header that goes on past its first page: its name is
        // read, and its pages are passed over.
        if (page.body_len < 8 || std::memcmp(page.body, "OpusTags", 8) != 0)
            return EndAt(linkAt_, std::nullopt);
        stage_ = Stage::LongTags;
        tagsPage_ = ogg_page_pageno(&page);
        return true;
    }
    if (stage_ == Stage::LongTags) {
        if (ogg_page_continued(&page) == 0 || ogg_page_pageno(&page) != tagsPage_ + 1)
            return EndAt(linkAt_, std::nullopt);  // a page of the comment header is missing
        tagsPage_ = ogg_page_pageno(&page);
        if (FirstPacketBytes(page) < 0)
            return true;
        // It ends on this page. libogg, its state made anew, passes over
        // the end of a packet it holds nothing of and gives what follows.
        ogg_stream_reset_serialno(&stream_, serial_);
        stage_ = Stage::Audio;
    }
    ogg_stream_pagein(&stream_, &page);
    if (stream_.body_fill > kLongestHeldPacketBytes) {
        loss_ = true;
        ogg_stream_reset_serialno(&stream_, serial_);
    }
    return QueuePackets(page);
}

bool OggOpusPackets::EndAt(off_t offset, const std::optional<SourceLength::Format>& codec)
{
    stopped_ = true;
    end_ = offset;
    readEnd_ = std::max(offset, reader_.ClaimedTo());
    changesTo_ = codec;
    return false;
}

bool OggOpusPackets::QueuePackets(const ogg_page& page)
{
    const std::size_t queued = queue_.size();
    ogg_packet packet;
    int got = 0;
    while ((got = ogg_stream_packetout(&stream_, &packet)) != 0) {
        if (got < 0) {
            // A hole: the pages lost held packets, and the granule position
            // of the page before is not known.
            loss_ = true;
            lastGranuleKnown_ = false;
            continue;
        }
        if (stage_ == Stage::Head) {
            stage_ = Stage::Tags;  // the header taken from the link's first page
            continue;
        }
        if (stage_ == Stage::Tags) {
            if (packet.bytes < 8 || std::memcmp(packet.packet, "OpusTags", 8) != 0)
                return EndAt(linkAt_, std::nullopt);
            stage_ = Stage::Audio;
            continue;
        }
        const int samples = opus_packet_get_nb_samples(packet.packet, static_cast<opus_int32>(packet.bytes),
                                                       static_cast<opus_int32>(kOpusRate));
        if (samples <= 0) {
            loss_ = true;  // a packet of no length
            continue;
        }
        OpusPacket audio;
        audio.data = packet.packet;
        audio.bytes = packet.bytes;
        audio.samples = samples;
        audio.framed = OpusPacketSamples(packet.packet, packet.bytes, head_.streams) == samples;
        // The link's first pre-skip samples are left out.
        audio.keepFrom = static_cast<int>(std::clamp<std::int64_t>(head_.preSkip - linkSamples_, 0, samples));
        audio.keepTo = samples;
        audio.linkBegins = std::exchange(linkBegins_, false);
        audio.afterLoss = std::exchange(loss_, false);
        linkSamples_ += samples;
        queue_.push_back(audio);
    }
    const std::int64_t granule = ogg_page_granulepos(&page);
    if (granule < 0 || queue_.size() == queued)
        return true;  // no packet ends on the page
    if (ogg_page_eos(&page) != 0 && lastGranuleKnown_) {
        // The stream's last page: what its packets hold past its granule
        // position is left out, from the end.
        std::int64_t pageSamples = 0;
        for (std::size_t i = queued; i < queue_.size(); ++i)
            pageSamples += queue_[i].samples;
        std::int64_t excess = pageSamples - std::max<std::int64_t>(granule - lastGranule_, 0);
        for (std::size_t i = queue_.size(); i > queued && excess > 0; --i) {
            OpusPacket& last = queue_[i - 1];
            const auto end = static_cast<int>(std::max<std::int64_t>(last.samples - excess, 0));
            last.keepTo = std::max(last.keepFrom, std::min(last.keepTo, end));
            excess -= last.samples;
        }
    }
    lastGranule_ = granule;
    lastGranuleKnown_ = true;
    return true;
}

bool OggOpusPackets::Next(OpusPacket* packet)
{
    while (queue_.empty()) {
        ogg_page page;
        off_t offset = 0;
        if (stopped_ || !reader_.Next(&page, &offset) || !Take(page, offset))
            return false;
    }
    *packet = queue_.front();
    queue_.pop_front();
    return true;
}

std::string OggOpusPackets::Refusal(int fd, off_t from, off_t end)
{
    OggOpusPackets packets(fd, from, end);
    OpusPacket packet;
    if (!packets.Begin() || !packets.Next(&packet) || packet.framed)
        return std::string();
    const int streams = packets.Head().streams;
    return "its packets do not fit the " +
           (streams == 1 ? std::string("one stream") : std::to_string(streams) + " streams") +
           " its identification header names";
}

bool OggOpusPackets::CutShort() const { return stopped_ || !ended_ || end_ < size_; }

}  // namespace QlnPlayer
