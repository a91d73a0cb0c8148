#include "VorbisSource.h"

#include <ogg/ogg.h>
#include <unistd.h>
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cstring>
#include <optional>

#include "FileHead.h"
#include "StopCheck.h"

namespace QlnPlayer {

namespace {

constexpr long kChunkFrames = 4096;
constexpr std::size_t kScanBytes = 64 * 1024;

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

private:
    bool longBlock_ = false;
    bool started_ = false;
    std::int64_t sequence_ = -1;
    std::int64_t granule_ = -1;
    std::int64_t samples_ = -1;
};

// What a walk over the file's pages and packets found: the frames that
// libvorbisfile decodes of it (counted, nothing decoded), where the first
// lost stretch is, whether the file is cut short, where its last page ends
// (or the link begins whose format the decoding does not follow).
struct PacketWalk {
    std::uint64_t frames = 0;
    std::uint64_t firstHole = SourceLength::kWhole;  // frames before the first lost stretch
    bool cutShort = false;                           // no last page that ends the stream, or bytes behind it
    off_t end = 0;                                   // behind the last page decoded from
    std::optional<SourceLength::Format> changesTo;
};

// The rate and channels of a Vorbis stream whose first page is page: its
// identification header (Vorbis I specification 4.2.2), none when the page
// begins no Vorbis stream.
std::optional<SourceLength::Format> VorbisFormatOf(const ogg_page& page)
{
    if (page.body_len < 16 || page.body[0] != 1 || std::memcmp(page.body + 1, "vorbis", 6) != 0)
        return std::nullopt;
    return SourceLength::Format{LittleEndian32(page.body + 12), page.body[11]};
}

// The walk reads the file once, as libvorbisfile reads it for decoding:
// pages through libogg (a page failing its checksum is lost, a page missing
// from the sequence a hole), the pages of the current logical stream in
// order; a new stream (a link of a chain) begins at a first page of
// another serial number and starts a new decoder. A stream written twice
// under one serial number is one stream to libvorbisfile, its second first
// page a hole, which is no damage here: nothing of the file is lost there.
// The walk ends at a link of another rate or channel count (one decode
// cannot deliver both as one stream: the links before it are decoded), and
// where the first link holds no Vorbis stream. The holes of a sparse file
// are skipped unread: no page begins in one.
class PacketWalker {
public:
    PacketWalker()
    {
        ogg_sync_init(&sync_);
        ogg_stream_init(&stream_, 0);
        vorbis_info_init(&info_);
        vorbis_comment_init(&comment_);
    }
    ~PacketWalker()
    {
        vorbis_comment_clear(&comment_);
        vorbis_info_clear(&info_);
        ogg_stream_clear(&stream_);
        ogg_sync_clear(&sync_);
    }
    PacketWalker(const PacketWalker&) = delete;
    PacketWalker& operator=(const PacketWalker&) = delete;

    // The pages from start on (behind the tags before the file's audio).
    PacketWalk Walk(int fd, off_t start)
    {
        ogg_page page;
        bool ended = false;   // the last page of the stream ended it
        off_t at = start;     // where the next read begins
        off_t taken = start;  // the offset of the first byte libogg holds
        for (;;) {
            const long n = ogg_sync_pageseek(&sync_, &page);
            if (n < 0) {
                taken -= n;  // bytes that are no page
                continue;
            }
            if (n > 0) {
                const off_t start = taken;
                taken += n;
                if (Changes(page)) {
                    walk_.end = start;
                    walk_.cutShort = true;
                    return walk_;
                }
                if (!open_ && ogg_page_bos(&page) == 0)
                    break;  // the first link's first pages began no Vorbis stream
                walk_.end = taken;
                ended = Take(page) ? ogg_page_eos(&page) != 0 : ended;
                continue;
            }
            if (sync_.fill == sync_.returned) {
                // Nothing held: a page begins at the next data at the earliest.
                at = NextData(fd, at);
                if (at < 0)
                    break;
                taken = at;
            }
            char* buffer = ogg_sync_buffer(&sync_, static_cast<long>(kScanBytes));
            const ssize_t read = buffer != nullptr && !StopRequested() ? pread(fd, buffer, kScanBytes, at) : -1;
            if (read <= 0)
                break;
            ogg_sync_wrote(&sync_, static_cast<long>(read));
            at += read;
        }
        // Bytes left in the buffer are a page cut off.
        walk_.cutShort = !ended || sync_.fill > sync_.returned;
        return walk_;
    }

private:
    // Whether page begins a link of another rate or channel count than the
    // first: what the walk found then names it.
    bool Changes(const ogg_page& page)
    {
        if (!open_ || ogg_page_bos(&page) == 0 || ogg_page_serialno(&page) == serial_)
            return false;
        const std::optional<SourceLength::Format> format = VorbisFormatOf(page);
        if (!format || (format->rate == format_.rate && format->channels == format_.channels))
            return false;
        walk_.changesTo = format;
        return true;
    }

    // Takes a page of the current stream, or the first page of a new one:
    // false for a page of no Vorbis stream being decoded.
    bool Take(ogg_page& page)
    {
        const bool first = ogg_page_bos(&page) != 0;
        const int serial = ogg_page_serialno(&page);
        if (first && (!open_ || serial != serial_)) {
            const std::optional<SourceLength::Format> format = VorbisFormatOf(page);
            if (!format)
                return false;  // another codec's stream
            if (!open_)
                format_ = *format;
            open_ = true;
            serial_ = serial;
            headers_ = 0;
            count_ = BlockCount();
            vorbis_comment_clear(&comment_);
            vorbis_info_clear(&info_);
            vorbis_info_init(&info_);
            vorbis_comment_init(&comment_);
            ogg_stream_reset_serialno(&stream_, serial);
        } else if (!open_ || serial != serial_) {
            return false;
        }
        ogg_stream_pagein(&stream_, &page);
        ogg_packet packet;
        for (int got; (got = ogg_stream_packetout(&stream_, &packet)) != 0;) {
            if (got < 0) {
                if (!first)
                    walk_.firstHole = std::min(walk_.firstHole, walk_.frames);
                continue;
            }
            if (headers_ < 3) {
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

    ogg_sync_state sync_;
    ogg_stream_state stream_;
    vorbis_info info_;
    vorbis_comment comment_;
    bool open_ = false;
    SourceLength::Format format_;  // of the first link
    int serial_ = 0;
    int headers_ = 0;  // of the stream read; beyond 3: its headers are broken
    BlockCount count_;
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

bool VorbisSource::OpenAtStart(bool seekable)
{
    CloseFile();
    position_ = start_;
    // libvorbisfile reads the file as if it ended behind the last page the
    // walk decoded from: what it decodes is the same, and it never scans
    // what lies behind (where it may seek, it seeks to the end and reads
    // backwards from there to find the last page).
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
    callbacks.seek_func = [](void* data, ogg_int64_t offset, int whence) -> int {
        auto* self = static_cast<VorbisSource*>(data);
        const std::int64_t base = whence == SEEK_SET ? self->start_ : whence == SEEK_CUR ? self->position_ : self->end_;
        self->position_ = base + offset;
        return 0;
    };
    callbacks.tell_func = [](void* data) -> long {
        auto* self = static_cast<VorbisSource*>(data);
        return static_cast<long>(self->position_ - self->start_);
    };
    if (!seekable)
        callbacks.seek_func = nullptr;
    if (ov_open_callbacks(this, file_.get(), nullptr, 0, callbacks) != 0)
        return false;
    open_ = true;
    const vorbis_info* info = ov_info(file_.get(), -1);
    channels_ = info != nullptr ? info->channels : 0;
    if (channels_ <= 0 || info->rate <= 0)
        return false;
    front_ = FrontChannels::VorbisOrder(channels_);
    // The links of a chain are decoded as one stream of the first's channels
    // and rate (the walk ends before a link that differs).
    for (int link = 1; link < ov_streams(file_.get()); ++link) {
        const vorbis_info* other = ov_info(file_.get(), link);
        if (other == nullptr || other->channels != channels_ || other->rate != info->rate)
            return false;
    }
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
        length.readEnd = static_cast<std::uint64_t>(walk.end);
    }
    source->end_ = static_cast<std::int64_t>(length.readEnd);
    // The last granule position of a whole file (libvorbisfile's total,
    // which it finds by seeking) that its packets do not match is a wrong
    // claim.
    if (known == nullptr && !length.endsEarly && length.damagedAt == SourceLength::kWhole &&
        source->OpenAtStart(true)) {
        const ogg_int64_t total = ov_pcm_total(source->file_.get(), -1);
        if (total >= 0 && static_cast<std::uint64_t>(total) != length.frames)
            length.claimed = static_cast<std::uint64_t>(total);
    }
    if (!source->OpenAtStart(false))
        return nullptr;
    const vorbis_info* info = ov_info(source->file_.get(), -1);
    if (!source->Describe(static_cast<std::uint32_t>(info->rate), static_cast<std::uint32_t>(source->channels_),
                          SourceFormat::Vorbis, length))
        return nullptr;
    return source;
}

long VorbisSource::DecodeSamples(std::int16_t* out, long count)
{
    count = std::min(count, kChunkFrames);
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
    count = std::min(count, kChunkFrames);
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
