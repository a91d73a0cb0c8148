// The wrapper matrix (testing/support/AudioWrappers.h: each format inside
// each wrapper) through the player library as the SDK loads it: for each
// cell the calls agree (fuzz/CallsAgree.h: the information block's length
// is the PCM a play delivers, or both refuse; every stop returns within its
// bound), and what they say is the cell's reference: its PCM exactly (all
// cells are of 44100 Hz), or a refusal where no reference decodes it. Each
// cell that breaks one says so in a line of its own, naming what each call
// said and what the reference gives. With QLN_AUDIO_CORPUS set, the PCM and
// the information block of each cell are kept beside it, as the corpus
// test keeps them (scripts/compare-audio compares two builds on them).
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "platform/player/fuzz/CallsAgree.h"
#include "platform/player/tests/PlayerUnderTest.h"
#include "testing/support/AudioWrappers.h"
#include "testing/support/ScratchDir.h"

namespace {

using namespace qlntest;
using namespace playertest;

// The first frame where two PCMs differ.
std::size_t FirstDifference(const std::string& a, const std::string& b)
{
    std::size_t at = 0;
    while (at < a.size() && at < b.size() && a[at] == b[at])
        ++at;
    return at / 4;
}

// What the library made of the cell against its reference: "" when they agree.
std::string AgainstReference(const QlnPlayerCheck::CallsFound& found, const CorpusReference& reference,
                             const std::string& decoder)
{
    const std::string said = found.info.described
                                     ? std::to_string(found.info.Frames()) + " frames (format " +
                                               std::to_string(found.info.At<std::uint32_t>(QLN_MP3_INFO_FORMAT)) + ")"
                                     : "refused";
    const std::string referred =
            reference.pcm.empty() ? "nothing" : std::to_string(reference.pcm.size() / 4) + " frames";
    if (reference.pcm.empty() != !found.info.described ||
        (found.info.described && found.info.Frames() != reference.pcm.size() / 4))
        return "the calls say " + said + ", the reference (" + decoder + ") decodes " + referred;
    if (found.info.described && found.played.pcm != reference.pcm)
        return "the play's PCM differs from the reference's (" + decoder + ") from frame " +
               std::to_string(FirstDifference(found.played.pcm, reference.pcm));
    return std::string();
}

TEST(PlayerWrapperTest, EveryFormatInEveryWrapperDecodesAsItsReferenceAndEveryCallAgrees)
{
    QLN_REQUIRE_TOOLS("ffmpeg", "lame", "mpg123", "sox", "flac", "oggenc", "oggdec");
    Player& player = Library();
    ASSERT_TRUE(player.Loaded()) << dlerror();
    const QlnPlayerCheck::PlayerCalls calls{player.play, player.stop, player.free, player.info, player.infoUntil};
    ScratchDir dir;
    const std::string folder = CorpusFolder(dir.Path(""));
    WrappedReferences references(folder);
    ScratchDir copies;
    int copied = 0;
    for (const WrappedFile& file : WrappedFiles()) {
        const std::string path = MakeWrappedFile(folder, file);
        ASSERT_FALSE(path.empty()) << file.name;
        const std::string bytes = ScratchDir::ReadAll(path);
        const auto fresh = [&] { return copies.Write(std::to_string(++copied) + "-" + file.name, bytes); };
        using std::chrono::microseconds;
        QlnPlayerCheck::CallsFound found = QlnPlayerCheck::CheckCalls(
                calls, path, fresh, {microseconds(0), microseconds(1000), microseconds(10000)});
        KeepDecoding(path, found.played.pcm, found.info.block, found.info.described);
        std::string decoder;
        const std::string against = AgainstReference(found, references.Of(file, path, &decoder), decoder);
        if (!against.empty())
            found.findings.push_back(against);
        for (const std::string& finding : found.findings)
            ADD_FAILURE() << file.name << ": " << finding;
    }
}

}  // namespace
