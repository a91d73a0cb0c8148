// Everyday audio files (testing/support/AudioCorpus.h) through the player
// library: each is timed and played, and its PCM is its reference
// decoder's (at 44100 Hz exactly; at other rates near that PCM converted by
// sox), its play time that PCM's length. With QLN_AUDIO_CORPUS set, the PCM
// and the information block of each file are kept beside it
// (FILE.QLN_AUDIO_CORPUS_TAG.pcm and .info), to compare two builds
// (QLN_PLAYER_UNDER_TEST) on the same files: scripts/compare-audio.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/player/tests/PlayerUnderTest.h"
#include "testing/support/AudioCorpus.h"
#include "testing/support/ScratchDir.h"

namespace {

using namespace qlntest;
using namespace playertest;

TEST(PlayerCorpusTest, EverydayFilesDecodeAsTheirReferenceDecoders)
{
    QLN_REQUIRE_TOOLS("ffmpeg", "lame", "mpg123", "sox", "flac", "oggenc", "oggdec", "opusenc", "opusdec");
    ASSERT_TRUE(Library().Loaded()) << dlerror();
    ScratchDir dir;
    const std::string folder = CorpusFolder(dir.Path(""));
    for (const CorpusFile& file : CorpusFiles()) {
        SCOPED_TRACE(file.name);
        const std::string path = MakeCorpusFile(folder, file);
        ASSERT_FALSE(path.empty());
        Capture capture;
        InfoBlock info;
        const bool described = DecodeAndDescribe(path, capture, info);
        KeepDecoding(path, capture.pcm, info.bytes, described);
        if (!described) {
            ADD_FAILURE() << "the library refuses the file";
            continue;
        }
        EXPECT_EQ((std::vector<std::string>{"started", "finished"}), capture.events);
        EXPECT_EQ(0u, info.At<std::uint32_t>(QLN_MP3_INFO_DAMAGE));
        EXPECT_EQ(static_cast<std::uint32_t>(file.rate), info.At<std::uint32_t>(QLN_MP3_INFO_SOURCE_RATE));
        EXPECT_EQ(static_cast<std::uint32_t>(file.channels), info.At<std::uint32_t>(QLN_MP3_INFO_SOURCE_CHANNELS));
        EXPECT_EQ(capture.pcm.size() / 4, info.At<std::uint64_t>(QLN_MP3_INFO_FRAMES));
        const CorpusReference reference = ReferenceOf(file, path);
        ASSERT_FALSE(reference.pcm.empty());
        if (reference.rate == 44100) {
            EXPECT_EQ(reference.pcm.size(), capture.pcm.size());
            EXPECT_TRUE(reference.pcm == capture.pcm) << "the PCM differs";
            continue;
        }
        // The length is the reference's at 44100 Hz, rounded to the nearest.
        const std::uint64_t frames = reference.pcm.size() / 4;
        EXPECT_EQ((frames * 44100 + static_cast<std::uint64_t>(file.rate) / 2) / static_cast<std::uint64_t>(file.rate),
                  capture.pcm.size() / 4);
        EXPECT_LT(RelativeRmsDifference(capture.pcm, ReferenceAt44100(reference)), 0.01) << "the PCM differs";
    }
}

}  // namespace
