// What the player library reads of a file with bytes behind its audio (the
// zeros of a download that was preallocated and cut short, or the hole of
// a sparse file): a first measuring reads what the file holds once and its
// holes not at all, a measuring again and a play read the audio only, and a
// measuring asked to stop reads no more than a read or two. The bytes read
// are the process's own count (/proc/self/io, "rchar": every byte a read
// returned, a hole's zeros as well).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <string>

#include "platform/player/tests/PlayerUnderTest.h"
#include "testing/support/AudioFixtures.h"
#include "testing/support/ScratchDir.h"

namespace {

using namespace qlntest;
using namespace playertest;

// Bytes this process has read so far.
std::uint64_t BytesRead()
{
    std::ifstream io("/proc/self/io");
    std::string key;
    std::uint64_t value = 0;
    while (io >> key >> value) {
        if (key == "rchar:")
            return value;
    }
    ADD_FAILURE() << "no rchar in /proc/self/io";
    return 0;
}

// The bytes read while call runs.
template <typename Call>
std::uint64_t BytesReadBy(Call call)
{
    const std::uint64_t before = BytesRead();
    call();
    return BytesRead() - before;
}

// A read's length, with the headers a decoder reads besides.
constexpr std::uint64_t kSlack = 512 * 1024;

struct Tail {
    const char* name;
    std::int64_t zeros;  // written
    std::int64_t hole;   // behind them, unwritten
};

// Each format's one-second tone with zeros written, or a hole, behind it.
TEST(PlayerTailTest, BytesBehindTheAudioAreReadOnceAndAStopComesWithinARead)
{
    QLN_REQUIRE_TOOLS("ffmpeg");
    ASSERT_TRUE(Library().Loaded()) << dlerror();
    ScratchDir dir;
    const ToneSpec tones[] = {
            {"tone.ogg", "libvorbis"},  {"tone.flac", "flac"},      {"tone.wav", "pcm_s16le"},
            {"tone.aiff", "pcm_s16be"}, {"tone.mp3", "libmp3lame"},
    };
    const Tail tails[] = {{"zeros", 8 << 20, 0}, {"hole", 0, std::int64_t{64} << 20}};
    int file = 0;
    for (const ToneSpec& tone : tones) {
        const std::string path = MakeTone(dir.Path(""), tone);
        ASSERT_FALSE(path.empty());
        const std::string audio = ScratchDir::ReadAll(path);
        InfoBlock plain;
        ASSERT_NE(0, Library().info(path.c_str(), plain.bytes));
        for (const Tail& tail : tails) {
            SCOPED_TRACE(tone.name + std::string(" + ") + tail.name);
            const std::string name = std::to_string(++file) + "-" + tone.name;
            const std::string tailed = dir.Write(name, audio + std::string(static_cast<std::size_t>(tail.zeros), '\0'));
            ASSERT_EQ(0, truncate(tailed.c_str(), static_cast<off_t>(audio.size()) + tail.zeros + tail.hole));
            const std::uint64_t held = audio.size() + static_cast<std::uint64_t>(tail.zeros);

            // A measuring asked to stop at once stops within a read, and
            // keeps nothing of the file.
            if (Library().infoUntil != nullptr) {
                InfoBlock stopped;
                int answer = -1;
                const std::uint64_t read = BytesReadBy([&] {
                    answer = Library().infoUntil(
                            tailed.c_str(), stopped.bytes, [](void*) { return 1; }, nullptr);
                });
                EXPECT_EQ(0, answer);
                EXPECT_LE(read, kSlack) << "read on after the stop";
            }

            InfoBlock first;
            InfoBlock again;
            int answers[2] = {-1, -1};
            EXPECT_LE(BytesReadBy([&] { answers[0] = Library().info(tailed.c_str(), first.bytes); }), held + kSlack)
                    << "the first measuring read more than the file holds";
            EXPECT_LE(BytesReadBy([&] { answers[1] = Library().info(tailed.c_str(), again.bytes); }),
                      audio.size() + kSlack)
                    << "a measuring again read the bytes behind the audio";
            EXPECT_EQ(1, answers[0] != 0 && answers[1] != 0);
            EXPECT_EQ(0, std::memcmp(first.bytes, again.bytes, sizeof first.bytes));
            EXPECT_EQ(plain.At<std::uint64_t>(QLN_MP3_INFO_FRAMES), first.At<std::uint64_t>(QLN_MP3_INFO_FRAMES));

            Capture capture;
            EXPECT_LE(BytesReadBy([&] { Decode(tailed, capture); }), 2 * audio.size() + kSlack)
                    << "the play read the bytes behind the audio";
            EXPECT_EQ(plain.At<std::uint64_t>(QLN_MP3_INFO_FRAMES) * 4, capture.pcm.size());
            EXPECT_EQ(0, unlink(tailed.c_str()));
        }
    }
}

}  // namespace

// A WAVE file whose LIST chunk's size was lost (0), with zeros or a hole
// behind (a download preallocated and cut short): the chunks that follow
// are the LIST chunk's contents, whose sizes lead into the zeros (or the
// file was cut behind that chunk's header), where neither libsndfile nor
// ffmpeg finds a data chunk. Both refuse the file, and so does the library,
// at once: its walk over the chunks ends at the zeros, or in the hole,
// unread, where it read on 8 bytes a chunk to the file's end.
TEST(PlayerTailTest, AWaveFileWhoseChunksLeadIntoZerosIsRefusedAtOnce)
{
    QLN_REQUIRE_TOOLS("ffmpeg");
    ASSERT_TRUE(Library().Loaded()) << dlerror();
    ScratchDir dir;
    const std::string path = MakeTone(dir.Path(""), {"tone.wav", "pcm_s16le"});
    ASSERT_FALSE(path.empty());
    std::string whole = ScratchDir::ReadAll(path);
    const std::size_t list = whole.find("LIST");
    ASSERT_NE(std::string::npos, list) << "ffmpeg wrote no LIST chunk";
    PutLittleEndian(whole, list + 4, 0, 4);
    const struct {
        const char* name;
        std::string audio;
        Tail tail;
    } files[] = {
            {"cut behind the LIST chunk's header, zeros", whole.substr(0, list + 8), {"", 16 << 20, 0}},
            {"a hole", whole, {"", 0, std::int64_t{4} << 30}},
    };
    for (const auto& file : files) {
        SCOPED_TRACE(file.name);
        const std::string tailed =
                dir.Write("tailed.wav", file.audio + std::string(static_cast<std::size_t>(file.tail.zeros), '\0'));
        ASSERT_EQ(0,
                  truncate(tailed.c_str(), static_cast<off_t>(file.audio.size()) + file.tail.zeros + file.tail.hole));
        InfoBlock info;
        int answer = -1;
        EXPECT_LE(BytesReadBy([&] { answer = Library().info(tailed.c_str(), info.bytes); }),
                  file.audio.size() + kSlack);
        EXPECT_EQ(0, answer);
        Capture capture;
        Decode(tailed, capture);
        EXPECT_EQ((std::vector<std::string>{"stopped"}), capture.events);
        EXPECT_EQ(0, unlink(tailed.c_str()));
    }
}
