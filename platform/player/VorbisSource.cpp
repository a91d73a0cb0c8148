#include "VorbisSource.h"

#include <ogg/ogg.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <utility>

#include "FileHead.h"
#include "OggPages.h"
#include "StopCheck.h"

namespace QlnPlayer {

namespace {

// libvorbis's synthesis state as far as it decides how many samples each
// audio packet delivers (block.c, vorbis_synthesis_blockin): the first
// packet of a stream none, each later one a quarter of its own and of the
// previous block's size; the page that ends the stream may cut its last
// packet short by its granule position, and the first page with a granule
// position may cut the start; neither by more than that packet holds. A
// packet out of sequence (behind a lost page) loses the count of
// positions, as it does there.
class BlockCount {
public:
    // The samples the audio packet op (of blocks long or short) delivers.
    std::int64_t Deliver(const ogg_packet& op, bool longBlock, std::int64_t shortSize, std::int64_t longSize)
    {
        const std::int64_t previous = longBlock_ ? longSize : shortSize;
        longBlock_ = longBlock;
        const std::int64_t step = previous / 4 + (longBlock ? longSize : shortSize) / 4;
        if (sequence_ == -1 || sequence_ + 1 != op.packetno) {
            granule_ = -1;
            samples_ = -1;
        }
        sequence_ = op.packetno;
        std::int64_t pending = started_ ? step : 0;
        started_ = true;
        samples_ = samples_ == -1 ? 0 : samples_ + step;
        std::int64_t extra = 0;
        if (granule_ == -1) {
            if (op.granulepos != -1) {
                granule_ = op.granulepos;
                extra = std::max<std::int64_t>(0, samples_ - op.granulepos);
                if (start_ == -1)
                    start_ = std::max<std::int64_t>(0, op.granulepos - samples_);
            }
        } else {
            granule_ += step;
            if (op.granulepos != -1 && granule_ != op.granulepos) {
                if (granule_ > op.granulepos && op.e_o_s != 0)
                    extra = granule_ - op.granulepos;
                granule_ = op.granulepos;
            }
        }
        return pending - std::min(extra, pending);
    }

    // The granule position the stream's first sample has, by its first
    // granule position and the samples before it (0 when it claims fewer).
    std::int64_t Start() const { return std::max<std::int64_t>(0, start_); }

private:
    bool longBlock_ = false;
    bool started_ = false;
    std::int64_t sequence_ = -1;
    std::int64_t granule_ = -1;
    std::int64_t samples_ = -1;
    std::int64_t start_ = -1;
};

// What a walk over the file's pages and packets found: the frames that
// libvorbisfile decodes of it (counted, nothing decoded), where the first
// lost stretch is, whether the file is cut short, where its last page ends
// (or the link begins whose format the decoding does not follow) and how
// far libvorbisfile reads to find the same pages, and the length its
// granule positions claim.
struct PacketWalk {
    std::uint64_t frames = 0;
    std::uint64_t firstHole = SourceLength::kWhole;  // frames before the first lost stretch
    bool cutShort = false;                           // no last page that ends the stream, or bytes behind it
    off_t end = 0;                                   // behind the last page decoded from
    off_t readEnd = 0;                               // end, or behind a broken page before it that claims more
    std::optional<SourceLength::Format> changesTo;
    std::uint64_t claimed = 0;
};

// An FNV-1a hash of packets' bytes: kHashStart, then each packet's.
constexpr std::uint64_t kHashStart = 0xCBF29CE484222325u;
std::uint64_t HashOf(const ogg_packet& packet, std::uint64_t hash)
{
    for (long i = 0; i < packet.bytes; ++i)
        hash = (hash ^ packet.packet[i]) * 0x100000001B3u;
    return hash;
}

// The walk reads the file once, as libvorbisfile reads it for decoding
// (as a stream, it cannot seek): pages through libogg (a page failing its
// checksum is lost, a page missing from the sequence a hole), the pages of
// the current logical stream in order. A link of a chain begins with its
// first pages (one per logical stream it multiplexes) and starts a new
// decoder for the first Vorbis stream among them. A stream written again
// under its serial number is one stream to libvorbisfile, decoded by the
// headers it began with, its second first page a hole, which is no damage
// here where its headers are the same (nothing of the file is lost there).
// The walk ends at a link the decoding does not follow: one of another rate
// or channel count (one decode cannot deliver both as one stream), of
// another codec, or written under the serial number before with other
// headers (libvorbisfile would decode it by the first ones); the links
// before it are decoded. It ends too where the first link holds no Vorbis
// stream. What the granule positions claim is counted as libvorbisfile
// counts it where it may seek: per link (of its own serial numbers), the
// last granule position of its Vorbis stream less that stream's first. The
// walk holds one link's headers at a time. The holes of a sparse file are
// skipped unread: no page begins in one.
class PacketWalker {
public:
    PacketWalker()
    {
        ogg_stream_init(&stream_, 0);
        vorbis_info_init(&info_);
        vorbis_comment_init(&comment_);
    }
    ~PacketWalker()
    {
        vorbis_comment_clear(&comment_);
        vorbis_info_clear(&info_);
        ogg_stream_clear(&stream_);
    }
    PacketWalker(const PacketWalker&) = delete;
    PacketWalker& operator=(const PacketWalker&) = delete;

    // The pages from the offset from on (behind the tags before the file's
    // audio).
    PacketWalk Walk(int fd, off_t from)
    {
        struct stat status {};
        const off_t size = fstat(fd, &status) == 0 ? status.st_size : 0;
        OggPageReader reader(fd, from, size);
        reader_ = &reader;
        ogg_page page;
        for (off_t start = 0; reader.Next(&page, &start);) {
            if (!Take(page, start))
                return walk_;
            walk_.end = start + page.header_len + page.body_len;
            walk_.readEnd = std::max(walk_.end, reader.ClaimedTo());
        }
        // A link begun but not followed (its first pages only, or its
        // headers cut off) ends the decoding before it. Bytes behind the
        // last page (a page cut off, junk, zeros, a hole) are no audio.
        if (open_ && group_ && !group_->vorbis)
            EndAt(group_->at, group_->other);
        else if (rewrite_)
            EndAt(rewrite_->at, std::nullopt);
        CloseLink();
        walk_.cutShort = walk_.cutShort || !ended_ || walk_.end < size;
        return walk_;
    }

private:
    // The link being begun by its group of first pages.
    struct Group {
        off_t at = 0;
        bool vorbis = false;                        // holds a Vorbis stream
        std::optional<SourceLength::Format> other;  // the first other stream's codec
    };
    // A stream written again under its serial number: where, and the hash
    // of its headers so far.
    struct Rewrite {
        off_t at = 0;
        int headers = 0;
        std::uint64_t hash = 0;
    };

    // Takes the page that begins at start: false where the decoding ends
    // before it. As libvorbisfile reads a stream: a first page of another
    // serial number than the stream's begins a link, whose first pages
    // (until a page that is no first page) give it the first Vorbis stream
    // among them, anew; a first page of the stream's own serial number
    // outside them goes on in the stream, as its other pages do.
    bool Take(ogg_page& page, off_t start)
    {
        const bool first = ogg_page_bos(&page) != 0;
        const int serial = ogg_page_serialno(&page);
        if (!first) {
            const std::optional<Group> group = std::exchange(group_, std::nullopt);
            if (group && !group->vorbis && open_)
                return EndAt(group->at, group->other);  // a link of another codec
            if (!open_)
                return false;  // the first link holds no Vorbis stream
            return serial == serial_ ? Packets(page, false) : true;
        }
        const SourceLength::Format codec = OggCodecOf(page);
        const bool vorbis = codec.codec == SourceFormat::Vorbis;
        const bool otherFormat = vorbis && (codec.rate != format_.rate || codec.channels != format_.channels);
        if (!group_ && open_ && serial == serial_) {
            if (otherFormat)
                return EndAt(start, codec);
            rewrite_ = Rewrite{start, 0, kHashStart};
            return Packets(page, true);
        }
        if (!group_)
            group_ = Group{start, false, std::nullopt};
        if (group_->vorbis || !vorbis) {
            if (!vorbis && !group_->other)
                group_->other = codec;
            return true;  // another stream of the link
        }
        group_->vorbis = true;
        if (open_ && otherFormat)
            return EndAt(group_->at, codec);
        // A new stream: the link before it ends.
        CloseLink();
        if (!open_)
            format_ = codec;
        open_ = true;
        serial_ = serial;
        headers_ = 0;
        headerHash_ = kHashStart;
        rewrite_.reset();
        count_ = BlockCount();
        vorbis_comment_clear(&comment_);
        vorbis_info_clear(&info_);
        vorbis_info_init(&info_);
        vorbis_comment_init(&comment_);
        ogg_stream_reset_serialno(&stream_, serial);
        return Packets(page, true);
    }

    // The packets that end on page, a page of the stream being decoded
    // (its first page when first): false where the decoding ends before it.
    bool Packets(ogg_page& page, bool first)
    {
        granule_ = ogg_page_granulepos(&page);
        ended_ = ogg_page_eos(&page) != 0;
        ogg_stream_pagein(&stream_, &page);
        ogg_packet packet;
        for (int got; (got = ogg_stream_packetout(&stream_, &packet)) != 0;) {
            if (got < 0) {
                if (!first)
                    walk_.firstHole = std::min(walk_.firstHole, walk_.frames);
                continue;
            }
            if (rewrite_) {
                // The headers written again: decoded by the first ones,
                // which must be the same.
                if (++rewrite_->headers != 2)
                    rewrite_->hash = HashOf(packet, rewrite_->hash);
                if (rewrite_->headers == 3) {
                    if (rewrite_->hash != headerHash_)
                        return EndAt(rewrite_->at, std::nullopt);
                    rewrite_.reset();
                }
                continue;
            }
            if (headers_ < 3) {
                if (headers_ != 1)
                    headerHash_ = HashOf(packet, headerHash_);  // the identification and setup headers
                headers_ = vorbis_synthesis_headerin(&info_, &comment_, &packet) == 0 ? headers_ + 1 : 3 + 1;
                continue;
            }
            const long size = headers_ == 3 ? vorbis_packet_blocksize(&info_, &packet) : -1;
            if (size <= 0)
                continue;  // a header again, or no audio packet: libvorbis takes none
            walk_.frames += static_cast<std::uint64_t>(count_.Deliver(packet, size == vorbis_info_blocksize(&info_, 1),
                                                                      vorbis_info_blocksize(&info_, 0),
                                                                      vorbis_info_blocksize(&info_, 1)));
        }
        return true;
    }

    // The decoding ends at the offset at, where a link of codec begins
    // (none: a link the walk does not name): false.
    bool EndAt(off_t at, const std::optional<SourceLength::Format>& codec)
    {
        walk_.end = at;
        walk_.readEnd = std::max(at, reader_->ClaimedTo());
        walk_.cutShort = true;
        walk_.changesTo = codec;
        return false;
    }

    // What the link of the stream being decoded claims joins the claim.
    void CloseLink()
    {
        if (open_ && granule_ > count_.Start()) {
            const auto link = static_cast<std::uint64_t>(granule_ - count_.Start());
            walk_.claimed = link < UINT64_MAX - walk_.claimed ? walk_.claimed + link : UINT64_MAX;
        }
        granule_ = -1;
    }

    ogg_stream_state stream_;
    vorbis_info info_;
    vorbis_comment comment_;
    bool open_ = false;
    SourceLength::Format format_;  // of the first link
    int serial_ = 0;
    int headers_ = 0;  // of the stream read; beyond 3: its headers are broken
    std::uint64_t headerHash_ = 0;
    BlockCount count_;
    std::int64_t granule_ = -1;  // the last page's of the stream
    bool ended_ = false;         // the last page of the stream ended it
    std::optional<Group> group_;
    std::optional<Rewrite> rewrite_;
    OggPageReader* reader_ = nullptr;  // of the walk
    PacketWalk walk_;
};

}  // namespace

VorbisSource::VorbisSource(int descriptor) : descriptor_(descriptor), file_(std::make_unique<OggVorbis_File>()) {}

VorbisSource::~VorbisSource()
{
    CloseFile();
    close(descriptor_);
}

void VorbisSource::CloseFile()
{
    if (open_)
        ov_clear(file_.get());
    open_ = false;
}

bool VorbisSource::OpenAtStart()
{
    CloseFile();
    position_ = start_;
    // libvorbisfile reads the file from start_ as a stream (it cannot seek)
    // that ends behind the last page the walk decoded from: it never reads
    // what lies behind, and reads the file once, link after link.
    ov_callbacks callbacks{};
    callbacks.read_func = [](void* buffer, size_t size, size_t count, void* data) -> size_t {
        auto* self = static_cast<VorbisSource*>(data);
        const auto want = std::min<std::int64_t>(static_cast<std::int64_t>(size * count), self->end_ - self->position_);
        const ssize_t n = want > 0 && !StopRequested()
                                  ? pread(self->descriptor_, buffer, static_cast<std::size_t>(want), self->position_)
                                  : 0;
        if (n <= 0)
            return 0;
        self->position_ += n;
        return static_cast<size_t>(n) / size;
    };
    callbacks.tell_func = [](void* data) -> long {
        auto* self = static_cast<VorbisSource*>(data);
        return static_cast<long>(self->position_ - self->start_);
    };
    if (ov_open_callbacks(this, file_.get(), nullptr, 0, callbacks) != 0)
        return false;
    open_ = true;
    // The links of a chain are decoded as one stream of the first's channels
    // and rate (the walk ends before a link that differs).
    const vorbis_info* info = ov_info(file_.get(), -1);
    channels_ = info != nullptr ? info->channels : 0;
    if (channels_ <= 0 || info->rate <= 0)
        return false;
    front_ = FrontChannels::VorbisOrder(channels_);
    return true;
}

std::unique_ptr<PcmSource> VorbisSource::Open(int fd, const SourceLength* known, off_t start)
{
    if (!HasSignature(fd, start, "OggS"))  // an Ogg page
        return nullptr;
    const int own = dup(fd);
    if (own < 0)
        return nullptr;
    std::unique_ptr<VorbisSource> source(new VorbisSource(own));
    source->start_ = start;
    SourceLength length;
    if (known != nullptr) {
        length = *known;
    } else {
        const PacketWalk walk = PacketWalker().Walk(own, start);
        if (walk.frames == 0 || StopRequested())
            return nullptr;
        length.frames = walk.frames;
        length.damagedAt = walk.firstHole;
        length.endsEarly = walk.cutShort;
        length.changesTo = walk.changesTo;
        length.readEnd = static_cast<std::uint64_t>(walk.readEnd);
        // The granule positions of a whole file that its packets do not
        // match are a wrong claim.
        if (!walk.cutShort && walk.firstHole == SourceLength::kWhole && walk.claimed != walk.frames)
            length.claimed = walk.claimed;
    }
    source->end_ = static_cast<std::int64_t>(length.readEnd);
    if (!source->OpenAtStart())
        return nullptr;
    const vorbis_info* info = ov_info(source->file_.get(), -1);
    if (!source->Describe(static_cast<std::uint32_t>(info->rate), static_cast<std::uint32_t>(source->channels_),
                          SourceFormat::Vorbis, length))
        return nullptr;
    return source;
}

long VorbisSource::DecodeSamples(std::int16_t* out, long count)
{
    count = std::min(count, kDecodeChunkFrames);
    bytes_.resize(static_cast<std::size_t>(count) * static_cast<std::size_t>(channels_) * 2);
    for (;;) {
        int section = 0;
        const long n = ov_read(file_.get(), bytes_.data(), static_cast<int>(bytes_.size()), 0, 2, 1, &section);
        if (n == OV_HOLE)
            continue;  // a lost stretch: its packets are left out
        if (n < 0)
            return -1;
        return ToStereo(reinterpret_cast<const std::int16_t*>(bytes_.data()), n / (2 * channels_), front_, out);
    }
}

long VorbisSource::DecodeFloats(float* out, long count)
{
    count = std::min(count, kDecodeChunkFrames);
    for (;;) {
        float** pcm = nullptr;
        int section = 0;
        const long n = ov_read_float(file_.get(), &pcm, static_cast<int>(count), &section);
        if (n == OV_HOLE)
            continue;
        if (n < 0)
            return -1;
        for (long i = 0; i < n; ++i) {
            out[2 * i] = pcm[front_.left][i];
            out[2 * i + 1] = pcm[front_.right][i];
        }
        return n;
    }
}

}  // namespace QlnPlayer
