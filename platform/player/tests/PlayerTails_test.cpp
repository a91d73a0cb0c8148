// What the player library reads of a file with bytes behind its audio (the
// zeros of a download that was preallocated and cut short, junk, or the
// hole of a sparse file) and of an Ogg chain of many links: a first
// measuring reads what the file holds once and its holes not at all, a
// measuring again and a play read the audio only, a measuring asked to stop
// reads no more than a read or two, and a stop at any instant ends it. The
// bytes read are the process's own count (/proc/self/io, "rchar": every
// byte a read returned, a hole's zeros as well); the memory held is the
// peak of a child process's resident memory (/proc/self/status, "VmHWM").
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/player/tests/PlayerUnderTest.h"
#include "testing/support/AudioFixtures.h"
#include "testing/support/AudioWrappers.h"
#include "testing/support/ScopedEnvironment.h"
#include "testing/support/ScratchDir.h"

namespace {

using namespace qlntest;
using namespace playertest;

// A read's length, with the headers a decoder reads besides.
constexpr std::uint64_t kSlack = 512 * 1024;

// The peak of this process's resident memory above what it held before,
// while call runs, in KiB: the peak is set back to what it holds first
// (/proc/self/clear_refs).
long long PeakGrowthKiB(const std::function<void()>& call)
{
    const auto status = [](const std::string& key) {
        std::ifstream file("/proc/self/status");
        for (std::string line; std::getline(file, line);) {
            if (line.starts_with(key))
                return std::stoll(line.substr(key.size()));
        }
        return 0LL;
    };
    std::ofstream("/proc/self/clear_refs") << "5";
    const long long before = status("VmRSS:");
    call();
    return status("VmHWM:") - before;
}

// Run as a child process of this program with QLN_PLAYER_PEAK_OF naming
// files (separated by ':'), it measures and plays each, one after the
// other, prints the growth of its peak memory for each on a line of its
// own, and exits before any test runs.
[[maybe_unused]] const bool kPeakChild = [] {
    const char* files = std::getenv("QLN_PLAYER_PEAK_OF");
    if (files == nullptr)
        return false;
    std::istringstream list(files);
    for (std::string path; std::getline(list, path, ':');) {
        std::printf("%lld\n", PeakGrowthKiB([&] {
                        InfoBlock info;
                        int handle = 0;
                        const QlnPlayCallback discard = [](void*, int, std::uintptr_t, int) { return 0; };
                        if (Library().info(path.c_str(), info.bytes) != 0 &&
                            Library().play(path.c_str(), nullptr, &handle, discard, 0) != 0) {
                            Library().wait(handle, -1);
                            Library().free(handle);
                        }
                    }));
    }
    std::fflush(stdout);
    std::_Exit(0);
}();

// The growth of the peak memory of measuring and playing each of paths, one
// after the other, in a child process (KiB). The child runs without ASan's
// quarantine, which would hold all that is freed.
std::vector<long long> PeakGrowthsKiB(const std::vector<std::string>& paths)
{
    std::string files;
    for (const std::string& path : paths)
        files += (files.empty() ? "" : ":") + path;
    const char* options = std::getenv("ASAN_OPTIONS");
    const ScopedEnvironment noQuarantine("ASAN_OPTIONS", (options != nullptr ? options + std::string(":") : "") +
                                                                 "quarantine_size_mb=0");
    const ScopedEnvironment child("QLN_PLAYER_PEAK_OF", files);
    const ToolRun run = RunTool({"/proc/self/exe"});
    EXPECT_EQ(0, run.status) << run.Output();
    std::vector<long long> growths;
    std::istringstream lines(run.out);
    for (long long growth = 0; lines >> growth;)
        growths.push_back(growth);
    return growths;
}

// Runs call on a thread of its own: its answer when it returned within
// limit. A call that did not is left running (one that hangs cannot be
// joined), so it shares nothing with the caller.
template <typename T>
std::optional<T> ReturnsWithin(std::function<T()> call, std::chrono::seconds limit)
{
    struct Shared {
        std::mutex mutex;
        std::condition_variable changed;
        std::optional<T> answer;
    };
    auto shared = std::make_shared<Shared>();
    std::thread caller([shared, call = std::move(call)] {
        T answer = call();
        std::lock_guard<std::mutex> lock(shared->mutex);
        shared->answer = answer;
        shared->changed.notify_all();
    });
    std::unique_lock<std::mutex> lock(shared->mutex);
    if (shared->changed.wait_for(lock, limit, [&] { return shared->answer.has_value(); }))
        caller.join();
    else
        caller.detach();
    return shared->answer;
}

// An Ogg chain of count links of the tone link (a tenth of a second each,
// as a stream cut into pieces may be written), under serial numbers of
// their own.
std::string MakeChain(ScratchDir& dir, const std::string& link, int count)
{
    return dir.Write(std::to_string(count) + "-links.ogg", OggChainOf(ScratchDir::ReadAll(link), count));
}

struct Tail {
    const char* name;
    std::int64_t bytes;  // written: zeros, or random bytes
    bool random;
    std::int64_t hole;  // behind them, unwritten
};

// Each format's one-second tone with zeros or random bytes written, or a
// hole, behind it. The stream formats (Ogg Vorbis, Ogg Opus, FLAC, Ogg FLAC,
// MP3) say that the file ends early, where its audio does; WAVE and AIFF
// end with their chunks, whatever follows them.
TEST(PlayerTailTest, BytesBehindTheAudioAreReadOnceAndAStopComesWithinARead)
{
    QLN_REQUIRE_TOOLS("ffmpeg");
    ASSERT_TRUE(Library().Loaded()) << dlerror();
    ScratchDir dir;
    const ToneSpec tones[] = {
            {"tone.ogg", "libvorbis"}, {"tone.opus", "libopus"},   {"tone.flac", "flac"},      {"tone.oga", "flac"},
            {"tone.wav", "pcm_s16le"}, {"tone.aiff", "pcm_s16be"}, {"tone.mp3", "libmp3lame"},
    };
    const Tail tails[] = {
            {"zeros", 8 << 20, false, 0}, {"junk", 64 << 10, true, 0}, {"hole", 0, false, std::int64_t{64} << 20}};
    int file = 0;
    for (const ToneSpec& tone : tones) {
        const std::string path = MakeTone(dir.Path(""), tone);
        ASSERT_FALSE(path.empty());
        const std::string audio = ScratchDir::ReadAll(path);
        const bool stream = !tone.codec.starts_with("pcm");
        InfoBlock plain;
        ASSERT_NE(0, Library().info(path.c_str(), plain.bytes));
        for (const Tail& tail : tails) {
            SCOPED_TRACE(tone.name + std::string(" + ") + tail.name);
            const std::string behind = tail.random ? JunkBytes(static_cast<std::size_t>(tail.bytes))
                                                   : std::string(static_cast<std::size_t>(tail.bytes), '\0');
            const std::string tailed = dir.Write(std::to_string(++file) + "-" + tone.name, audio + behind);
            ASSERT_EQ(0, truncate(tailed.c_str(), static_cast<off_t>(audio.size()) + tail.bytes + tail.hole));
            const std::uint64_t held = audio.size() + static_cast<std::uint64_t>(tail.bytes);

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
            EXPECT_EQ(stream ? QLN_MP3_ENDS_EARLY : 0u, Damage(first));

            Capture capture;
            EXPECT_LE(BytesReadBy([&] { Decode(tailed, capture); }), 2 * audio.size() + kSlack)
                    << "the play read the bytes behind the audio";
            EXPECT_EQ(plain.At<std::uint64_t>(QLN_MP3_INFO_FRAMES) * 4, capture.pcm.size());
            EXPECT_EQ(0, unlink(tailed.c_str()));
        }
    }
}

// An Ogg chain of many links is read once by its first measuring and once
// by a play from the length kept, and neither holds more memory for more
// links (a chain of 500 links against one of 50, measured and played in a
// child process; libvorbisfile held each link's headers where it seeks).
TEST(PlayerTailTest, AChainOfManyLinksIsReadOnceInMemoryThatDoesNotGrowWithItsLinks)
{
    QLN_REQUIRE_TOOLS("ffmpeg");
    ASSERT_TRUE(Library().Loaded()) << dlerror();
    ScratchDir dir;
    const std::string link = MakeTone(dir.Path(""), {"link.ogg", "libvorbis", 44100, 2, 0.1});
    ASSERT_FALSE(link.empty());
    const std::string shorter = MakeChain(dir, link, 50);
    const std::string chain = MakeChain(dir, link, 500);
    const std::uint64_t bytes = ScratchDir::ReadAll(chain).size();
    InfoBlock one;
    ASSERT_NE(0, Library().info(link.c_str(), one.bytes));
    InfoBlock info;
    int answer = 0;
    EXPECT_LE(BytesReadBy([&] { answer = Library().info(chain.c_str(), info.bytes); }), bytes + kSlack)
            << "the measuring read the chain more than once";
    EXPECT_NE(0, answer);
    EXPECT_EQ(500 * one.At<std::uint64_t>(QLN_MP3_INFO_FRAMES), info.At<std::uint64_t>(QLN_MP3_INFO_FRAMES));
    EXPECT_EQ(0u, info.At<std::uint32_t>(QLN_MP3_INFO_DAMAGE));
    Capture capture;
    EXPECT_LE(BytesReadBy([&] { Decode(chain, capture); }), bytes + kSlack) << "the play read the chain more than once";
    EXPECT_EQ(info.At<std::uint64_t>(QLN_MP3_INFO_FRAMES) * 4, capture.pcm.size());

    // The link alone first, so that what a first measuring sets up counts
    // for neither chain.
    const std::vector<long long> peaks = PeakGrowthsKiB({link, shorter, chain});
    ASSERT_EQ(3u, peaks.size());
    EXPECT_LE(peaks[2], peaks[1] + 4096) << "500 links held more memory than 50: " << peaks[1] << " KiB, " << peaks[2]
                                         << " KiB";
}

// A stop at any instant of the opening of an Ogg chain of many links not
// measured before ends it within a read: StopPlayMp3 of its play (which
// measures it first), and GetMp3InfoUntil's stop test answering non-zero
// from the instant on. The instants are seeded random, over the time a
// measuring of it takes.
TEST(PlayerTailTest, AStopAtAnyInstantOfAChainsOpeningEndsItWithinARead)
{
    QLN_REQUIRE_TOOLS("ffmpeg");
    ASSERT_TRUE(Library().Loaded()) << dlerror();
    ASSERT_NE(nullptr, Library().infoUntil);
    ScratchDir dir;
    const std::string link = MakeTone(dir.Path(""), {"link.ogg", "libvorbis", 44100, 2, 0.1});
    ASSERT_FALSE(link.empty());
    const std::string chain = MakeChain(dir, link, 1000);
    using Clock = std::chrono::steady_clock;
    constexpr std::chrono::seconds kLimit{20};
    std::mt19937 random(72);
    std::uniform_int_distribution<int> milliseconds(0, 800);
    for (int round = 0; round < 4; ++round) {
        const std::chrono::milliseconds instant(milliseconds(random));
        SCOPED_TRACE("a stop " + std::to_string(instant.count()) + " ms in");

        // A play, stopped.
        ASSERT_EQ(0, utimensat(AT_FDCWD, chain.c_str(), nullptr, 0));  // measured anew
        int handle = 0;
        const QlnPlayCallback discard = [](void*, int, std::uintptr_t, int) { return 0; };
        ASSERT_NE(0, Library().play(chain.c_str(), nullptr, &handle, discard, 0));
        std::this_thread::sleep_for(instant);
        const std::optional<std::uint64_t> stopRead =
                ReturnsWithin<std::uint64_t>([handle] { return BytesReadBy([&] { Library().stop(handle); }); }, kLimit);
        ASSERT_TRUE(stopRead) << "StopPlayMp3 did not return within " << kLimit.count() << " s";
        EXPECT_LE(*stopRead, kSlack) << "the play read on after the stop";
        EXPECT_NE(0, Library().free(handle));

        // A measuring, stopped: what it reads from the stop on.
        ASSERT_EQ(0, utimensat(AT_FDCWD, chain.c_str(), nullptr, 0));
        const std::optional<std::uint64_t> measuringRead = ReturnsWithin<std::uint64_t>(
                [path = chain, until = Clock::now() + instant] {
                    struct Stop {
                        Clock::time_point until;
                        std::uint64_t readAtStop = 0;
                    } stop{until};
                    InfoBlock info;
                    Library().infoUntil(
                            path.c_str(), info.bytes,
                            [](void* context) {
                                auto* self = static_cast<Stop*>(context);
                                if (Clock::now() < self->until)
                                    return 0;
                                if (self->readAtStop == 0)
                                    self->readAtStop = BytesRead();
                                return 1;
                            },
                            &stop);
                    return stop.readAtStop == 0 ? 0 : BytesRead() - stop.readAtStop;
                },
                kLimit);
        ASSERT_TRUE(measuringRead) << "GetMp3InfoUntil did not return within " << kLimit.count() << " s of its stop";
        EXPECT_LE(*measuringRead, kSlack) << "the measuring read on after the stop";
    }
}

// An Ogg file whose page before the last is broken in its header, so that
// it claims more bytes than lie up to the last page's end, with zeros
// behind (a damaged download): libogg reads all a page header claims before
// it finds the page broken, so a play (which reads no further than the last
// page) reads as far as the measuring did and delivers what it measured, as
// oggdec decodes the file; the page is damage, the zeros an early end.
TEST(PlayerTailTest, APageThatClaimsBytesBehindTheLastPageIsPlayedAsMeasured)
{
    QLN_REQUIRE_TOOLS("ffmpeg", "oggdec");
    ASSERT_TRUE(Library().Loaded()) << dlerror();
    ScratchDir dir;
    const std::string tone = MakeTone(dir.Path(""), {"tone.ogg", "libvorbis", 44100, 2, 5.0});
    ASSERT_FALSE(tone.empty());
    std::string bytes = ScratchDir::ReadAll(tone);
    const auto pages = OggPages(bytes);
    ASSERT_GE(pages.size(), 4u);
    const std::size_t broken = pages[pages.size() - 2].first;
    const auto segments = static_cast<std::uint8_t>(bytes[broken + 26]);
    bytes.replace(broken + 27, segments, segments, '\xFF');  // its checksum fails now
    ASSERT_GT(broken + 27 + segments + 255u * segments, bytes.size()) << "the page claims no more than the file holds";
    const std::string path = dir.Write("broken.ogg", bytes + std::string(64 << 10, '\0'));
    InfoBlock info;
    ASSERT_NE(0, Library().info(path.c_str(), info.bytes));
    Capture capture;
    Decode(path, capture);
    EXPECT_EQ((std::vector<std::string>{"started", "ends early", "damaged", "finished"}), capture.events);
    EXPECT_EQ(info.At<std::uint64_t>(QLN_MP3_INFO_FRAMES) * 4, capture.pcm.size());
    EXPECT_EQ(QLN_MP3_DAMAGED | QLN_MP3_ENDS_EARLY, Damage(info));
    EXPECT_TRUE(RunToolOk({"oggdec", "-Q", "-R", "-o", "-", path}).out == capture.pcm) << "not oggdec's PCM";
}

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
            {"cut behind the LIST chunk's header, zeros", whole.substr(0, list + 8), {"", 16 << 20, false, 0}},
            {"a hole", whole, {"", 0, false, std::int64_t{4} << 30}},
    };
    for (const auto& file : files) {
        SCOPED_TRACE(file.name);
        const std::string tailed =
                dir.Write("tailed.wav", file.audio + std::string(static_cast<std::size_t>(file.tail.bytes), '\0'));
        ASSERT_EQ(0,
                  truncate(tailed.c_str(), static_cast<off_t>(file.audio.size()) + file.tail.bytes + file.tail.hole));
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

// A measuring stopped at any call of its stop test returns at once and
// answers 0, whatever the file it reads: each format of the wrapper matrix,
// and an RF64 file with an AIFF file joined behind it. (libsndfile, whose
// reads of an RF64 file's header answered nothing from the stop on, read
// one chunk of its LIST chunk again and again, for ever.)
TEST(PlayerTailTest, AMeasuringStoppedAtAnyCallOfItsStopReturnsAtOnce)
{
    QLN_REQUIRE_TOOLS("ffmpeg", "lame", "sox", "flac", "oggenc");
    ASSERT_TRUE(Library().Loaded()) << dlerror();
    ASSERT_NE(nullptr, Library().infoUntil);
    ScratchDir dir;
    const std::string folder = CorpusFolder(dir.Path(""));
    std::vector<std::string> paths;
    for (const WrappedFile& file : WrappedFiles()) {
        if (file.wrapper.name == "plain" || (file.wrapper.name == "joined" && file.format.name == "rf64.wav"))
            paths.push_back(MakeWrappedFile(folder, file));
    }
    // A measuring asked to stop from the call from of its stop test on:
    // how many calls it made, and its answer (none where it did not return
    // within 5 s).
    struct Measuring {
        int calls = 0;
        int answer = -1;
    };
    const auto measure = [](const std::string& path, int from) {
        return ReturnsWithin<Measuring>(
                [path, from] {
                    struct Stop {
                        int from;
                        int calls = 0;
                    } stop{from};
                    EXPECT_EQ(0, utimensat(AT_FDCWD, path.c_str(), nullptr, 0));  // measured anew
                    InfoBlock info;
                    const int answer = Library().infoUntil(
                            path.c_str(), info.bytes,
                            [](void* context) {
                                auto* self = static_cast<Stop*>(context);
                                return ++self->calls >= self->from ? 1 : 0;
                            },
                            &stop);
                    return Measuring{stop.calls, answer};
                },
                std::chrono::seconds(5));
    };
    for (const std::string& path : paths) {
        ASSERT_FALSE(path.empty());
        const std::optional<Measuring> whole = measure(path, INT_MAX);
        ASSERT_TRUE(whole && whole->answer != 0) << path;
        for (int from = 1; from <= whole->calls; ++from) {
            const std::optional<Measuring> stopped = measure(path, from);
            ASSERT_TRUE(stopped) << path << ": stopped at the " << from << ". call of " << whole->calls
                                 << ", the measuring did not return within 5 s";
            EXPECT_EQ(0, stopped->answer) << path << ": stopped at the " << from << ". call";
        }
    }
}

// Junk before an Ogg file (a download's leftovers, a stream captured from
// its middle) or a FLAC file: each decodes as its reference decoder decodes
// it, an Ogg Vorbis file behind up to 64 KiB of junk as oggdec finds its
// first page (and not behind more), an Ogg FLAC file as flac finds it (Ogg
// FLAC was refused whole), a native FLAC file not at all, as flac finds no
// stream behind junk (where ffmpeg searches on). The search reads no more
// than the file once.
TEST(PlayerTailTest, JunkBeforeAnOggFileIsSearchedAsItsReferenceDecoderSearchesIt)
{
    QLN_REQUIRE_TOOLS("ffmpeg", "oggdec", "flac");
    ASSERT_TRUE(Library().Loaded()) << dlerror();
    ScratchDir dir;
    const ToneSpec vorbis{"tone.ogg", "libvorbis"};
    const ToneSpec oggFlac{"tone.oga", "flac"};
    const ToneSpec flac{"tone.flac", "flac"};
    const struct {
        const ToneSpec& tone;
        std::size_t junk;
    } files[] = {
            {vorbis, 1000}, {vorbis, 60 << 10}, {vorbis, 70 << 10}, {oggFlac, 1000}, {oggFlac, 60 << 10}, {flac, 1000},
    };
    std::map<std::string, std::string> tones;
    for (const ToneSpec& tone : {vorbis, oggFlac, flac}) {
        tones[tone.name] = ScratchDir::ReadAll(MakeTone(dir.Path(""), tone));
        ASSERT_FALSE(tones[tone.name].empty());
    }
    for (const auto& file : files) {
        SCOPED_TRACE(file.tone.name + " behind " + std::to_string(file.junk) + " bytes of junk");
        const std::string bytes = JunkBytes(file.junk) + tones[file.tone.name];
        const std::string path = dir.Write("junk-" + file.tone.name, bytes);
        const std::string reference = file.tone.codec == "flac" ? FlacPcm(path, false).out
                                                                : RunTool({"oggdec", "-Q", "-R", "-o", "-", path}).out;
        InfoBlock info;
        int answer = -1;
        EXPECT_LE(BytesReadBy([&] { answer = Library().info(path.c_str(), info.bytes); }), bytes.size() + kSlack);
        Capture capture;
        Decode(path, capture);
        EXPECT_EQ(!reference.empty(), answer != 0) << "the reference decodes " << reference.size() / 4 << " frames";
        EXPECT_TRUE(capture.pcm == reference)
                << capture.pcm.size() / 4 << " frames played, the reference decodes " << reference.size() / 4;
        if (answer != 0) {
            EXPECT_EQ(info.At<std::uint64_t>(QLN_MP3_INFO_FRAMES) * 4, capture.pcm.size());
        }
        EXPECT_EQ(0, unlink(path.c_str()));
    }
}

}  // namespace
