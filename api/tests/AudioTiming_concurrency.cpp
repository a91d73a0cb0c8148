// Audio files are timed without the session lock: while the player library
// measures one file for one host thread (held there by the binding's test
// hook), another thread's exports answer, also those that time, add and
// play other files, whichever call times it (the play times, AddFile of an
// audio or mixed-mode track, the layout of a CUE project); Abort stops the
// timing that a CUE project's Prepare or Burn does first, and Abort and
// DeInitialize stop the library's measuring of a file in its middle, at
// any instant of it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <random>
#include <string>
#include <thread>

#include "api/include/QlnSDK.h"
#include "api/tests/HostRig.h"
#include "devices/cd/WaveHeader.h"
#include "foundation/ResultCode.h"
#include "projects/audio/PlayerLibrary.h"
#include "testing/support/AudioFixtures.h"
#include "testing/support/AudioWrappers.h"
#include "testing/support/ScratchDir.h"
#include "testing/support/WaitLimit.h"

namespace {

// A WAVE file of silence, 44100 Hz, two channels, 16 bits.
std::string SilenceWave(std::uint32_t frames)
{
    WaveHeader header;
    header.SetDataSize(frames * 4);
    return std::string(reinterpret_cast<const char*>(&header), sizeof header) + std::string(frames * 4, '\0');
}

// Holds the measuring of the file named "held.wav" until released.
struct Hold {
    std::mutex mutex;
    std::condition_variable changed;
    bool measuring = false;
    bool released = false;

    static Hold& Instance()
    {
        static Hold hold;
        return hold;
    }
    static void Hook(const char* path)
    {
        if (std::string(path).find("held.wav") == std::string::npos)
            return;
        Hold& hold = Instance();
        std::unique_lock<std::mutex> lock(hold.mutex);
        hold.measuring = true;
        hold.changed.notify_all();
        qlntest::WaitUntil(hold.changed, lock, [&] { return hold.released; });
    }
    bool WaitForMeasuring()
    {
        std::unique_lock<std::mutex> lock(mutex);
        return qlntest::WaitUntil(changed, lock, [&] { return measuring; });
    }
    void Release()
    {
        std::lock_guard<std::mutex> lock(mutex);
        released = true;
        changed.notify_all();
    }
};

// Runs call on a thread of its own, held where it measures held.wav, and
// meanwhile on this thread; then releases it. Whether meanwhile returned
// while call was held (within 30 s); call's answer into *result.
bool WhileHeld(const std::function<int()>& call, const std::function<void()>& meanwhile, int* result)
{
    Hold& hold = Hold::Instance();
    {
        std::lock_guard<std::mutex> lock(hold.mutex);
        hold.measuring = hold.released = false;
    }
    Projects::PlayerLibrary::SetMeasureHook(&Hold::Hook);
    std::thread holder([&] { *result = call(); });
    bool answered = false;
    if (hold.WaitForMeasuring())
        answered = qlntest::ReturnsWithinLimit(
                meanwhile, [&] { hold.Release(); }, std::chrono::seconds(30));
    hold.Release();
    holder.join();
    Projects::PlayerLibrary::SetMeasureHook(nullptr);
    return answered;
}

// The calls that time held.wav, each in a project of its type made ready by
// setUp, and a call on the same project that another thread makes meanwhile.
struct HeldCall {
    const char* name;
    int projectType;
    std::function<void()> setUp;
    std::function<int()> call;
    std::function<int()> alongside;
    bool startsJob = false;
};

// A cue sheet of held.wav.
constexpr const char* kHeldCueSheet = "FILE \"held.wav\" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n";

// The current CUE project takes the cue sheet (and is prepared when asked)
// for a burn to the CD-R put into the rig's recorder.
std::function<void()> HeldCueSheet(apitest::HostRig& rig, const std::string& cue, bool prepared)
{
    return [&rig, cue, prepared] {
        rig.drive->InsertMedium(Testing::MediumKind::CdR);
        ASSERT_EQ(0, apitest::AddSource(cue));
        if (prepared) {
            ASSERT_EQ(0, Prepare());
        }
    };
}

TEST(AudioTimingConcurrencyTest, AFileBeingMeasuredHoldsUpNoOtherExport)
{
    apitest::HostRig rig;
    rig.Start();
    ScratchDir dir;
    const std::string held = dir.Write("held.wav", SilenceWave(44100 * 3));
    const std::string other = dir.Write("other.wav", SilenceWave(44100));
    const std::string cue = dir.Write("held.cue", kHeldCueSheet);
    int seconds = 0;
    double size = 0;
    ProjectOptions options;
    const auto addOther = [&] { return apitest::AddSource(other); };
    const auto readOptions = [&] { return GetOptions(&options); };
    const HeldCall heldCalls[] = {
            {"GetPlayTime", QLN_PROJECT_AUDIO, [] {}, [&] { return GetPlayTime(held.c_str(), &seconds); }, addOther},
            {"PlayAudioFile", QLN_PROJECT_AUDIO, [] {}, [&] { return PlayAudioFile(held.c_str()); }, addOther},
            {"AddFile", QLN_PROJECT_AUDIO, [] {}, [&] { return apitest::AddSource(held); }, addOther},
            {"AddFile, mixed mode", QLN_PROJECT_MIXED_MODE, [] {}, [&] { return apitest::AddSource(held, "\\audio"); },
             [&] { return apitest::AddSource(other, "\\audio"); }},
            {"Prepare, CUE", QLN_PROJECT_CUE, HeldCueSheet(rig, cue, false), [] { return Prepare(); }, readOptions},
            {"Burn, CUE", QLN_PROJECT_CUE, HeldCueSheet(rig, cue, true), [] { return Burn(); }, readOptions, true},
            {"GetImageSize, CUE", QLN_PROJECT_CUE, HeldCueSheet(rig, cue, false), [&] { return GetImageSize(&size); },
             readOptions},
    };
    for (const HeldCall& heldCall : heldCalls) {
        SCOPED_TRACE(heldCall.name);
        ASSERT_EQ(0, CreateProject(heldCall.projectType, -1));
        ASSERT_NO_FATAL_FAILURE(heldCall.setUp());
        int heldResult = -1;
        int otherSeconds = -1;
        double precise = -1;
        int type = -1;
        int results[5] = {-1, -1, -1, -1, -1};
        const bool answered = WhileHeld(
                heldCall.call,
                [&] {
                    results[0] = GetPlayTime(other.c_str(), &otherSeconds);
                    results[1] = GetPrecisePlayTime(other.c_str(), &precise);
                    results[2] = heldCall.alongside();
                    results[3] = GetProjectType(&type);
                    results[4] = PlayAudioFile(other.c_str());
                },
                &heldResult);
        EXPECT_TRUE(answered) << "the other thread's exports waited for the file being measured";
        for (const int result : results)
            EXPECT_EQ(0, result);
        EXPECT_EQ(1, otherSeconds);
        EXPECT_DOUBLE_EQ(1.0, precise);
        EXPECT_EQ(heldCall.projectType, type);
        EXPECT_EQ(0, heldResult);
        EXPECT_EQ(0, AudioFileStop());
        if (heldCall.startsJob) {
            EXPECT_EQ("", rig.FinishJob());
        }
    }
}

// Abort while Prepare or Burn of a CUE project times the audio files of its
// cue sheet stops it there: it answers 138 and no job starts.
TEST(AudioTimingConcurrencyTest, AbortStopsTheTimingOfACueSheetsAudioFiles)
{
    apitest::HostRig rig;
    rig.Start();
    ScratchDir dir;
    dir.Write("held.wav", SilenceWave(44100 * 3));
    const std::string cue = dir.Write("held.cue", kHeldCueSheet);
    for (const bool burn : {false, true}) {
        SCOPED_TRACE(burn ? "Burn" : "Prepare");
        ASSERT_EQ(0, CreateProject(QLN_PROJECT_CUE, -1));
        ASSERT_NO_FATAL_FAILURE(HeldCueSheet(rig, cue, burn)());
        int result = -1;
        int aborted = -1;
        EXPECT_TRUE(WhileHeld([&] { return burn ? Burn() : Prepare(); }, [&] { aborted = Abort(); }, &result));
        EXPECT_EQ(0, aborted);
        EXPECT_EQ(Result::AbortedByUser, result);
        EXPECT_EQ(Result::NotAllowed, Abort()) << "a job runs";
    }
}

// Holds the measuring of a file whose path holds name ("/junk." unless
// set) on its thread until the binding says that measurements stop there
// (Abort through the layout's scope, or DeInitialize), then lets it run:
// the library must stop it in its middle.
struct StopWait {
    std::atomic<bool> measuring{false};
    std::atomic<bool> sawStop{false};
    std::string name = "/junk.";

    static StopWait& Instance()
    {
        static StopWait wait;
        return wait;
    }
    static void Hook(const char* path)
    {
        StopWait& wait = Instance();
        if (std::string(path).find(wait.name) == std::string::npos)
            return;
        wait.measuring.store(true);
        // Nothing notifies the stop: it is a flag the library polls too.
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!Projects::PlayerLibrary::Instance().MeasuringStops() && std::chrono::steady_clock::now() < limit)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        wait.sawStop.store(Projects::PlayerLibrary::Instance().MeasuringStops());
    }
};

// Runs call on a thread of its own and, once it measures junk.*, stop on
// this thread: call's answer, and how long stop took.
int StopWhileMeasuring(const std::function<int()>& call, const std::function<void()>& stop, double* stopSeconds)
{
    StopWait& wait = StopWait::Instance();
    wait.measuring = wait.sawStop = false;
    Projects::PlayerLibrary::SetMeasureHook(&StopWait::Hook);
    int result = -1;
    std::thread caller([&] { result = call(); });
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!wait.measuring.load() && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const auto start = std::chrono::steady_clock::now();
    stop();
    *stopSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    caller.join();
    Projects::PlayerLibrary::SetMeasureHook(nullptr);
    EXPECT_TRUE(wait.sawStop.load()) << "the binding did not ask the measuring to stop";
    return result;
}

// On the rig, started anew: Abort while the Prepare of a CUE project of
// cue measures its audio file, then DeInitialize while GetPlayTime measures
// path, each of them not measured before: each stops the measuring (the
// call answers 138) and returns within 5 s.
void ExpectAbortAndDeInitializeToStop(apitest::HostRig& rig, const std::string& cue, const std::string& path)
{
    rig.Start();
    ASSERT_EQ(0, CreateProject(QLN_PROJECT_CUE, -1));
    ASSERT_NO_FATAL_FAILURE(HeldCueSheet(rig, cue, false)());
    double seconds = -1;
    int aborted = -1;
    EXPECT_EQ(Result::AbortedByUser,
              StopWhileMeasuring([] { return Prepare(); }, [&] { aborted = Abort(); }, &seconds));
    EXPECT_EQ(0, aborted);
    EXPECT_LT(seconds, 5.0) << "Abort waited for the measuring";

    int whole = -1;
    int deinitialized = -1;
    EXPECT_EQ(Result::AbortedByUser, StopWhileMeasuring([&] { return GetPlayTime(path.c_str(), &whole); },
                                                        [&] { deinitialized = DeInitialize(); }, &seconds));
    EXPECT_EQ(0, deinitialized);
    EXPECT_LT(seconds, 5.0) << "DeInitialize waited for the measuring";
}

// A file followed by bytes that are no audio: an MP3 file of 100 kB by 4 MB
// of random bytes (a download's rest, or a broken copy), an Ogg Vorbis file
// by 32 MB of zeros (a download preallocated and cut short), a FLAC file by
// a hole of 4 GB (the same, sparse), a WAVE file whose LIST chunk's size was
// lost (0) by a hole of 4 GB. Each took seconds to measure, the Ogg Vorbis
// file every time, the WAVE file for ever, and DeInitialize waited for it.
// Abort stops the measuring that a CUE project's Prepare makes, and
// DeInitialize the one a play time asks for, within the measuring: the call
// answers 138, DeInitialize returns at once, and the file is measured whole
// the next time (the WAVE file is refused, as libsndfile and ffmpeg refuse
// it).
TEST(AudioTimingConcurrencyTest, AbortAndDeInitializeStopAFileBeingMeasured)
{
    QLN_REQUIRE_TOOLS("ffmpeg");
    ScratchDir dir;
    std::string junk(4 << 20, '\0');
    std::uint32_t seed = 59;
    for (char& byte : junk) {
        seed = seed * 1664525u + 1013904223u;
        byte = static_cast<char>(seed >> 24);
    }
    const struct {
        qlntest::ToneSpec tone;
        std::string behind;  // written
        std::int64_t hole;   // behind that, unwritten
        bool listSizeLost = false;
    } files[] = {
            {{"tone.mp3", "libmp3lame", 44100, 2, 6.0}, junk, 0},
            {{"tone.ogg", "libvorbis", 44100, 2, 6.0}, std::string(32 << 20, '\0'), 0},
            {{"tone.flac", "flac", 44100, 2, 6.0}, "", std::int64_t{4} << 30},
            {{"tone.wav", "pcm_s16le", 44100, 2, 6.0}, "", std::int64_t{4} << 30, true},
    };
    for (const auto& file : files) {
        SCOPED_TRACE(file.tone.name);
        const std::string tone = qlntest::MakeTone(dir.Path(""), file.tone);
        ASSERT_FALSE(tone.empty());
        const std::string extension = file.tone.name.substr(file.tone.name.find('.'));
        std::string bytes = ScratchDir::ReadAll(tone) + file.behind;
        if (file.listSizeLost)
            qlntest::PutLittleEndian(bytes, bytes.find("LIST") + 4, 0, 4);
        const std::string path = dir.Write("junk" + extension, bytes);
        ASSERT_EQ(0, truncate(path.c_str(), static_cast<off_t>(bytes.size()) + file.hole));
        const std::string cue =
                dir.Write("junk.cue", "FILE \"junk" + extension + "\" MP3\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n");

        apitest::HostRig rig;
        ExpectAbortAndDeInitializeToStop(rig, cue, path);

        // Nothing was kept of the stopped measurings.
        rig.Start();
        double precise = -1;
        EXPECT_EQ(file.listSizeLost ? Result::InvalidFileFormat : 0, GetPrecisePlayTime(path.c_str(), &precise));
        EXPECT_DOUBLE_EQ(file.listSizeLost ? 0.0 : 6.0, precise);
        EXPECT_EQ(0, unlink(path.c_str()));
    }
}

// Every format in every wrapper (testing/support/AudioWrappers.h), each
// time in a copy not measured before: Abort while a CUE project's Prepare
// measures it, and DeInitialize while GetPlayTime does, stop the measuring
// (the call answers 138) and return within their bound, whatever the file
// holds.
TEST(AudioTimingConcurrencyTest, AbortAndDeInitializeStopTheMeasuringOfEveryFormatInEveryWrapper)
{
    QLN_REQUIRE_TOOLS("ffmpeg", "lame", "sox", "flac", "oggenc");
    ScratchDir dir;
    apitest::HostRig rig;
    StopWait::Instance().name = "/measured-";
    int copies = 0;
    for (const qlntest::WrappedFile& file : qlntest::WrappedFiles()) {
        SCOPED_TRACE(file.name);
        const std::string path = qlntest::MakeWrappedFile(dir.Path(""), file);
        ASSERT_FALSE(path.empty());
        const std::string bytes = ScratchDir::ReadAll(path);
        const auto copy = [&] { return "measured-" + std::to_string(++copies) + "-" + file.name; };
        const std::string cued = copy();
        dir.Write(cued, bytes);
        const std::string cue =
                dir.Write("measured.cue", "FILE \"" + cued + "\" MP3\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n");
        ExpectAbortAndDeInitializeToStop(rig, cue, dir.Write(copy(), bytes));
    }
    StopWait::Instance().name = "/junk.";
}

// Abort during a CUE project's Prepare, and DeInitialize during GetPlayTime
// on another thread, at any instant of the measuring of an Ogg chain of
// many links not measured before: the stop returns at once, and so does the
// call it stops (138, or 0 where the measuring ended first). The instants
// are seeded random, over the time a measuring of the chain takes. (Where
// libvorbisfile may seek, its open went on through every link once a read
// answered nothing, and DeInitialize waited for it.)
TEST(AudioTimingConcurrencyTest, AbortAndDeInitializeReturnAtAnyInstantOfAChainsMeasuring)
{
    QLN_REQUIRE_TOOLS("ffmpeg");
    ScratchDir dir;
    const std::string link = qlntest::MakeTone(dir.Path(""), {"link.ogg", "libvorbis", 44100, 2, 0.1});
    ASSERT_FALSE(link.empty());
    const std::string path = dir.Write("chain.ogg", qlntest::OggChainOf(ScratchDir::ReadAll(link), 1000));
    const std::string cue = dir.Write("chain.cue", "FILE \"chain.ogg\" MP3\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n");
    apitest::HostRig rig;
    std::mt19937 random(72);
    std::uniform_int_distribution<int> milliseconds(0, 800);
    for (int round = 0; round < 3; ++round) {
        for (const bool abort : {true, false}) {
            const std::chrono::milliseconds instant(milliseconds(random));
            SCOPED_TRACE(std::string(abort ? "Abort" : "DeInitialize") + " " + std::to_string(instant.count()) +
                         " ms in");
            rig.Start();
            ASSERT_EQ(0, utimensat(AT_FDCWD, path.c_str(), nullptr, 0));  // measured anew
            if (abort) {
                ASSERT_EQ(0, CreateProject(QLN_PROJECT_CUE, -1));
                ASSERT_NO_FATAL_FAILURE(HeldCueSheet(rig, cue, false)());
            }
            int result = -1;
            int seconds = 0;
            std::thread caller([&] { result = abort ? Prepare() : GetPlayTime(path.c_str(), &seconds); });
            std::this_thread::sleep_for(instant);
            const auto start = std::chrono::steady_clock::now();
            const int stopped = abort ? Abort() : DeInitialize();
            caller.join();
            EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 5.0)
                    << "the stop, or the call it stops, waited for the measuring";
            // (Abort answers 1 where Prepare had ended.)
            EXPECT_TRUE(stopped == 0 || (abort && stopped == 1 && result == 0)) << stopped;
            EXPECT_TRUE(result == 0 || result == Result::AbortedByUser) << result;
            if (abort)
                rig.End();
        }
    }
}

}  // namespace
