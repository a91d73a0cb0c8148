#include "VorbisSource.h"

#include <ogg/ogg.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cstring>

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
// lost stretch is, whether the file is cut short.
struct PacketWalk {
    std::uint64_t frames = 0;
    std::uint64_t firstHole = SourceLength::kWhole;  // frames before the first lost stretch
    bool cutShort = false;                           // no last page that ends the stream, or bytes behind it
};

// The walk reads the file once, as libvorbisfile reads it for decoding:
// pages through libogg (a page failing its checksum is lost, a page missing
// from the sequence a hole), the pages of the current logical stream in
// order; a new stream (a link of a chain) begins at a first page of
// another serial number and starts a new decoder. A stream written twice
// under one serial number is one stream to libvorbisfile, its second first
// page a hole, which is no damage here: nothing of the file is lost there.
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

    PacketWalk Walk(int fd)
    {
        ogg_page page;
        bool ended = false;  // the last page of the stream ended it
        for (off_t at = 0;;) {
            const long n = ogg_sync_pageseek(&sync_, &page);
            if (n > 0) {
                ended = Take(page) ? ogg_page_eos(&page) != 0 : ended;
                continue;
            }
            if (n < 0)
                continue;  // bytes that are no page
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
    // Takes a page of the current stream, or the first page of a new one:
    // false for a page of no Vorbis stream being decoded.
    bool Take(ogg_page& page)
    {
        const bool first = ogg_page_bos(&page) != 0;
        const int serial = ogg_page_serialno(&page);
        if (first && (!open_ || serial != serial_)) {
            if (page.body_len < 7 || page.body[0] != 1 || std::memcmp(page.body + 1, "vorbis", 6) != 0)
                return false;  // another codec's stream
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

bool VorbisSource::OpenAtStart()
{
    CloseFile();
    position_ = 0;
    ov_callbacks callbacks{};
    callbacks.read_func = [](void* buffer, size_t size, size_t count, void* data) -> size_t {
        auto* self = static_cast<VorbisSource*>(data);
        const ssize_t n = pread(self->descriptor_, buffer, size * count, self->position_);
        if (n <= 0)
            return 0;
        self->position_ += n;
        return static_cast<size_t>(n) / size;
    };
    callbacks.seek_func = [](void* data, ogg_int64_t offset, int whence) -> int {
        auto* self = static_cast<VorbisSource*>(data);
        struct stat status {};
        if (whence == SEEK_SET)
            self->position_ = offset;
        else if (whence == SEEK_CUR)
            self->position_ += offset;
        else if (fstat(self->descriptor_, &status) == 0)
            self->position_ = status.st_size + offset;
        else
            return -1;
        return 0;
    };
    callbacks.tell_func = [](void* data) -> long {
        return static_cast<long>(static_cast<VorbisSource*>(data)->position_);
    };
    if (ov_open_callbacks(this, file_.get(), nullptr, 0, callbacks) != 0)
        return false;
    open_ = true;
    const vorbis_info* info = ov_info(file_.get(), -1);
    channels_ = info != nullptr ? info->channels : 0;
    if (channels_ <= 0 || info->rate <= 0)
        return false;
    front_ = FrontChannels::VorbisOrder(channels_);
    // The links of a chain are decoded as one stream of the first's channels
    // and rate.
    for (int link = 1; link < ov_streams(file_.get()); ++link) {
        const vorbis_info* other = ov_info(file_.get(), link);
        if (other == nullptr || other->channels != channels_ || other->rate != info->rate)
            return false;
    }
    return true;
}

std::unique_ptr<PcmSource> VorbisSource::Open(int fd, const SourceLength* known)
{
    if (!HasSignature(fd, 0, "OggS"))  // an Ogg page
        return nullptr;
    const int own = dup(fd);
    if (own < 0)
        return nullptr;
    std::unique_ptr<VorbisSource> source(new VorbisSource(own));
    if (!source->OpenAtStart())
        return nullptr;
    OggVorbis_File& file = *source->file_;
    SourceLength length;
    if (known != nullptr) {
        length = *known;
    } else {
        const PacketWalk walk = PacketWalker().Walk(own);
        length.frames = walk.frames;
        length.damagedAt = walk.firstHole;
        length.endsEarly = walk.cutShort;
        // The last granule position of a whole file (libvorbisfile's total)
        // that its packets do not match is a wrong claim.
        const ogg_int64_t total = ov_pcm_total(&file, -1);
        if (total >= 0 && static_cast<std::uint64_t>(total) != length.frames && !length.endsEarly &&
            length.damagedAt == SourceLength::kWhole)
            length.claimed = static_cast<std::uint64_t>(total);
        if (length.frames == 0)
            return nullptr;
    }
    const vorbis_info* info = ov_info(&file, -1);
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
