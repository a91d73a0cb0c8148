#include "VorbisSource.h"

#include <ogg/ogg.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vorbis/vorbisfile.h>

#include <algorithm>

#include "FileHead.h"

namespace QlnPlayer {

namespace {

constexpr long kChunkFrames = 4096;
constexpr std::size_t kScanBytes = 64 * 1024;

// What a walk over the pages of the file found.
struct PageWalk {
    bool lost = false;      // bytes skipped, or a page missing between two
    bool cutShort = false;  // no last page that ends the stream, or bytes behind it
};

PageWalk WalkPages(int fd)
{
    PageWalk walk;
    ogg_sync_state sync;
    ogg_sync_init(&sync);
    ogg_page page;
    long expected = -1;  // the next page's sequence number
    bool ended = false;  // the last page ended its stream
    off_t at = 0;
    for (;;) {
        const long n = ogg_sync_pageseek(&sync, &page);
        if (n < 0) {
            walk.lost = walk.lost || expected >= 0;  // bytes that are no page, behind the first
            continue;
        }
        if (n > 0) {
            const long sequence = ogg_page_pageno(&page);
            if (ogg_page_bos(&page) != 0)
                expected = sequence;  // a stream (of a chain) begins
            walk.lost = walk.lost || (expected >= 0 && sequence != expected);
            expected = sequence + 1;
            ended = ogg_page_eos(&page) != 0;
            continue;
        }
        char* buffer = ogg_sync_buffer(&sync, static_cast<long>(kScanBytes));
        const ssize_t read = buffer != nullptr ? pread(fd, buffer, kScanBytes, at) : -1;
        if (read <= 0)
            break;
        ogg_sync_wrote(&sync, static_cast<long>(read));
        at += read;
    }
    // Bytes left in the buffer are a page cut off.
    walk.cutShort = !ended || sync.fill > sync.returned;
    ogg_sync_clear(&sync);
    return walk;
}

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
    // The links of a chain are decoded as one stream of the first's channels
    // and rate.
    for (int link = 1; link < ov_streams(file_.get()); ++link) {
        const vorbis_info* other = ov_info(file_.get(), link);
        if (other == nullptr || other->channels != channels_ || other->rate != info->rate)
            return false;
    }
    return true;
}

std::uint64_t VorbisSource::CountFrames(std::uint64_t* firstHole)
{
    std::uint64_t frames = 0;
    for (;;) {
        float** pcm = nullptr;
        int section = 0;
        const long n = ov_read_float(file_.get(), &pcm, static_cast<int>(kChunkFrames), &section);
        if (n == OV_HOLE) {
            *firstHole = std::min(*firstHole, frames);
            continue;
        }
        if (n <= 0)
            return frames;
        frames += static_cast<std::uint64_t>(n);
    }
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
        const PageWalk walk = WalkPages(own);
        const ogg_int64_t total = ov_pcm_total(&file, -1);
        length.endsEarly = walk.cutShort;
        if (walk.lost || ov_streams(&file) != 1 || total <= 0) {
            // What decodes of a damaged file is counted; the decode then
            // starts again at the first frame.
            length.frames = source->CountFrames(&length.damagedAt);
            if (!source->OpenAtStart())
                return nullptr;
        } else {
            length.frames = static_cast<std::uint64_t>(total);
        }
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
        return ToStereo(reinterpret_cast<const std::int16_t*>(bytes_.data()), n / (2 * channels_), channels_, out);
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
            out[2 * i] = pcm[0][i];
            out[2 * i + 1] = pcm[channels_ == 1 ? 0 : 1][i];
        }
        return n;
    }
}

}  // namespace QlnPlayer
