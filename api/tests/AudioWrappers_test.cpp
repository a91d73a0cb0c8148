// The wrapper matrix (testing/support/AudioWrappers.h: each audio format
// inside each wrapper users' files come in) through the exported
// functions, as a host burning everyday music meets it. Of each cell,
// GetPrecisePlayTime, GetPlayTime, PlayAudioFile and an audio project's
// AddFile answer alike: 0, or 15 where no reference decodes the cell; the
// times and the track's size are the length of the cell's reference PCM;
// GetImageSize is the size of the image the burn writes; and the burn (disc
// at once into a BIN/CUE image, its tracks split by bchunk) writes each
// track as that PCM. Each cell that breaks one says so in a line of its
// own, naming what each call said and what the reference gives.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "api/tests/DiscTestSupport.h"
#include "foundation/ResultCode.h"
#include "testing/support/AudioWrappers.h"

namespace {

using namespace disctest;

class AudioWrapperTest : public CDProjectTest {};

std::string CodesText(const std::vector<int>& codes)
{
    std::string text;
    for (const int code : codes)
        text += (text.empty() ? "" : ", ") + std::to_string(code);
    return "(" + text + ")";
}

// A cell added as a track: the PCM its track must hold (none where no
// reference decodes the cell).
struct Track {
    std::string name;
    std::string path;
    std::string pcm;
};

TEST_F(AudioWrapperTest, EveryCallAndTheBurnAgreeWithTheReferenceOnEveryFormatInEveryWrapper)
{
    QLN_REQUIRE_TOOLS("ffmpeg", "lame", "mpg123", "sox", "flac", "oggenc", "oggdec", "bchunk");
    const std::string cue = dir.Path("matrix.cue");
    Start(true);
    UseImageRecorder(cue);
    ASSERT_EQ(0, CreateProject(QLN_PROJECT_AUDIO, -1));
    ASSERT_EQ(0, SetOptions(Options(QLN_WRITE_TAO)));
    const std::string folder = qlntest::CorpusFolder(dir.Path(""));
    qlntest::WrappedReferences references(folder);
    std::vector<Track> tracks;
    for (const qlntest::WrappedFile& file : qlntest::WrappedFiles()) {
        const std::string path = qlntest::MakeWrappedFile(folder, file);
        ASSERT_FALSE(path.empty()) << file.name;
        std::string decoder;
        const qlntest::CorpusReference reference = references.Of(file, path, &decoder);
        const std::uint64_t expected = reference.pcm.size() / 4;
        const Timing timing = TimePlayAndAdd(*this, path);
        const auto frames = static_cast<std::uint64_t>(std::llround(timing.seconds * 44100));
        const std::string said = CodesText(timing.codes) + " with " + std::to_string(frames) + " frames";
        const std::string referred =
                "the reference (" + decoder + ") decodes " + (expected == 0 ? "nothing" : std::to_string(expected));
        const std::vector<int> answers(4, expected == 0 ? Result::InvalidFileFormat : 0);
        if (timing.codes != answers || frames != expected)
            ADD_FAILURE() << file.name << ": the calls answer " << said << ", " << referred;
        else if (static_cast<std::uint64_t>(timing.whole) != frames / 44100)
            ADD_FAILURE() << file.name << ": GetPlayTime says " << timing.whole << " s for " << frames << " frames";
        if (timing.codes[3] != 0)
            continue;
        tracks.push_back({file.name, path, reference.pcm});
        FileInfo entry{};
        char name[8];
        std::snprintf(name, sizeof name, "\\%02zu", tracks.size());
        ASSERT_EQ(0, GetFileEntry(name, &entry));
        const std::uint64_t size = std::max<std::uint64_t>(300, (frames + 587) / 588) * 2352;
        if (entry.size != size)
            ADD_FAILURE() << file.name << ": its track holds " << entry.size << " bytes, timed to " << frames
                          << " frames";
    }

    double size = 0;
    ASSERT_EQ(0, GetImageSize(&size));
    const std::string error = BurnAndWait();
    if (!error.empty()) {
        // The cells whose burn fails, each burned alone.
        for (const Track& track : tracks) {
            ASSERT_EQ(0, CreateProject(QLN_PROJECT_AUDIO, -1));
            ASSERT_EQ(0, SetOptions(Options(QLN_WRITE_TAO)));
            ASSERT_EQ(0, AddSource(track.path));
            const std::string alone = BurnAndWait();
            if (!alone.empty())
                ADD_FAILURE() << track.name << ": the calls answer 0, the burn fails: " << alone;
        }
        return;
    }
    std::string bin = cue;
    bin.replace(bin.size() - 4, 4, ".bin");
    EXPECT_EQ(static_cast<long>(size), qlntest::FileSize(bin)) << "GetImageSize says another size than the burn's";
    const std::vector<std::string> burned = SplitWithBchunk(cue, "matrix-");
    ASSERT_EQ(tracks.size(), burned.size());
    for (std::size_t i = 0; i < burned.size(); ++i) {
        const std::string pcm = WavePcm(burned[i]);
        const std::string& expected = tracks[i].pcm;
        if (expected.empty())
            continue;
        if (pcm.compare(0, expected.size(), expected) != 0 ||
            pcm.find_first_not_of('\0', expected.size()) != std::string::npos)
            ADD_FAILURE() << tracks[i].name << ": the burned track does not hold the reference PCM (then silence)";
    }
}

}  // namespace
