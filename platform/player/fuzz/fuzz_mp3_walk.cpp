// The MPEG audio walk and decode from outside: every input is an MP3 file
// that the player library measures (the walk over its tags and frames, rate
// changes and junk, and the trimming its Info frame announces) and then
// decodes to CD-DA PCM, as a play after GetMp3Info does: each stretch of
// frames at its own rate, converted to 44100 Hz. Whatever the bytes, the
// measuring ends, and the decode hands out exactly the frames measured or
// fails; never more, never a frame of one stretch for another.
//
// The harness's budget: the file lies in memory (memfd), and the decode is
// read up to kMaxFrames (a minute of PCM), so that an input of small frames
// at a low rate (each of a few bytes, a few thousand samples of 44100 Hz)
// costs little more than a long input of ordinary frames.
//
// Seeds (testdata/fuzz/fuzz_mp3_walk/, written by
// testdata/fuzz/make_mp3_seeds.sh): short tones that ffmpeg and lame encode
// (CBR, VBR, mono, MPEG-2 and 2.5, Layer II, free format), joined at several
// rates and changing back, tagged twice (a picture tag, a tag holding
// frames), with a gap of zeros before the audio, zeros or random bytes
// behind it, and cut in a frame.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "platform/player/Mpg123Source.h"

namespace {

constexpr long kChunkFrames = 4410;
constexpr std::uint64_t kMaxFrames = 60 * 44100;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const int fd = memfd_create("fuzz_mp3_walk", MFD_CLOEXEC);
    if (fd < 0)
        return 0;
    if (size != 0 && write(fd, data, size) != static_cast<ssize_t>(size)) {
        close(fd);
        return 0;
    }
    const std::unique_ptr<QlnPlayer::PcmSource> source = QlnPlayer::Mpg123Source::Open(fd, nullptr);
    close(fd);  // the source reads a copy
    if (!source)
        return 0;
    const std::uint64_t frames = source->GetFrames();
    std::vector<std::int16_t> buffer(static_cast<std::size_t>(kChunkFrames) * QlnPlayer::kOutputChannels);
    std::uint64_t read = 0;
    for (;;) {
        const long n = source->Read(buffer.data(), kChunkFrames);
        if (n < 0)
            return 0;  // a decode may fail midway: never past the frames measured
        if (n > kChunkFrames)
            std::abort();
        read += static_cast<std::uint64_t>(n);
        if (read > frames)
            std::abort();  // more than the play time
        if (n == 0 || read >= kMaxFrames)
            break;
    }
    if (read < frames && read < kMaxFrames)
        std::abort();  // ended early without a failure
    return 0;
}
