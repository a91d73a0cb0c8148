// What the decoders' fuzz harnesses share: the input becomes a file (a
// memory file, read by position as any file is), a decoder opens it and
// decodes it as a first open does (measuring it), and again as an open from
// the length found does (a file timed before, as the length cache gives
// it). Whatever the bytes, neither may crash, leak or read out of bounds,
// and both must deliver the same PCM (a play, a burn and the timing
// calls agree on what the file decodes to), and no more frames than the
// length says. At most kMostFrames frames of 44100 Hz are decoded of an
// input, so that each input takes a bounded time.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "platform/player/FileHead.h"
#include "platform/player/PcmSource.h"

namespace QlnPlayerFuzz {

constexpr std::uint64_t kMostFrames = 1u << 18;  // about 6 s

// The input as a file; -1 when none can be made.
inline int InputFile(const std::uint8_t* data, std::size_t size)
{
    static const int fd = memfd_create("input", MFD_CLOEXEC);
    if (fd < 0 || ftruncate(fd, 0) != 0)
        return -1;
    for (std::size_t done = 0; done < size;) {
        const ssize_t n = pwrite(fd, data + done, size - done, static_cast<off_t>(done));
        if (n <= 0)
            return -1;
        done += static_cast<std::size_t>(n);
    }
    return fd;
}

// The PCM source delivers, up to kMostFrames frames, and whether it failed.
struct Decoded {
    std::vector<std::int16_t> pcm;
    bool failed = false;
    bool operator==(const Decoded&) const = default;
};

inline Decoded DecodeAll(QlnPlayer::PcmSource& source)
{
    Decoded decoded;
    std::vector<std::int16_t> chunk(2 * 4096);
    while (decoded.pcm.size() / 2 < kMostFrames) {
        const long n = source.Read(chunk.data(), 4096);
        if (n < 0)
            decoded.failed = true;
        if (n <= 0)
            break;
        decoded.pcm.insert(decoded.pcm.end(), chunk.begin(), chunk.begin() + 2 * n);
    }
    if (decoded.pcm.size() / 2 > source.GetFrames()) {
        std::fprintf(stderr, "delivered %zu frames, more than the length %llu\n", decoded.pcm.size() / 2,
                     static_cast<unsigned long long>(source.GetFrames()));
        std::abort();
    }
    return decoded;
}

// Opens the input with open (a decoder's Open) from the start of its audio
// behind its ID3v2 tags, as the player opens a file, decodes it, and again
// from the length found.
template <typename Open>
int DecodeTwice(const std::uint8_t* data, std::size_t size, Open open)
{
    const int fd = InputFile(data, size);
    if (fd < 0)
        return 0;
    const off_t start = QlnPlayer::FindAudioStart(fd).offset;
    const std::unique_ptr<QlnPlayer::PcmSource> first = open(fd, nullptr, start);
    if (!first)
        return 0;
    const QlnPlayer::SourceLength length = first->GetLength();
    const Decoded measured = DecodeAll(*first);
    const std::unique_ptr<QlnPlayer::PcmSource> again = open(fd, &length, start);
    if (!again || !(DecodeAll(*again) == measured) || again->GetFrames() != first->GetFrames()) {
        std::fprintf(stderr, "an open from the length found decodes otherwise than the first open\n");
        std::abort();
    }
    return 0;
}

}  // namespace QlnPlayerFuzz
