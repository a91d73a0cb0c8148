// The binding of the player library and the pull decoder over it, with a
// scripted library behind a test loader: a missing or incomplete library,
// PCM pushed in small pieces through the 32-slot ring, a stop while the
// library still pushes, decodes that stop before their end, the verification
// of a file, and the one playback on the sound output.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "foundation/KAbortScope.h"
#include "foundation/ResultCode.h"
#include "platform/LibraryLoader.h"
#include "platform/player/QlnPlayer.h"
#include "projects/audio/AudioFileTiming.h"
#include "projects/audio/AudioVerifyer.h"
#include "projects/audio/Mp3Decoder.h"
#include "projects/audio/PlayerLibrary.h"
#include "testing/support/WaitLimit.h"

namespace {

using Projects::PlayerLibrary;

// The scripted library: what a play delivers, and the calls it got.
struct Script {
    std::string pcm;
    std::size_t piece = 1000;
    bool decodable = true;
    bool stopsMidway = false;  // a failure after half the PCM
    double seconds = 1.5;
    std::string refusal;     // the words GetMp3Info gives of a file it cannot decode
    bool holdsStart = false;  // a decode starts only once released (or stopped)
};

struct FakePlay {
    std::thread thread;
    std::atomic<bool> stop{false};
};

struct FakeLibrary {
    std::mutex mutex;
    Script script;
    std::vector<std::string> calls;
    std::map<int, std::unique_ptr<FakePlay>> plays;
    int next = 1;
    // A decode that holds its start: whether one is held, and its release.
    std::condition_variable startChanged;
    bool startHeld = false;
    bool startReleased = false;

    // Waits until a decode holds its start.
    bool WaitForHeldStart()
    {
        std::unique_lock<std::mutex> lock(mutex);
        return qlntest::WaitUntil(startChanged, lock, [this] { return startHeld; });
    }
    void ReleaseStart()
    {
        std::lock_guard<std::mutex> lock(mutex);
        startReleased = true;
        startChanged.notify_all();
    }

    void Log(const std::string& call)
    {
        std::lock_guard<std::mutex> lock(mutex);
        calls.push_back(call);
    }
    std::vector<std::string> Calls()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return calls;
    }
};

FakeLibrary* fake = nullptr;

void RunPlay(FakePlay* play, void* context, QlnPlayCallback callback, Script script)
{
    if (callback == nullptr) {  // the sound output: plays until stopped
        while (!play->stop.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return;
    }
    if (!script.decodable) {
        callback(context, QLN_PLAY_STATE, QLN_PLAY_STOPPED, 0);
        return;
    }
    if (script.holdsStart) {
        // As a library that measures a long file on a slow share before the
        // start: the start comes once the test releases it, however long
        // after that is; a stop ends the wait.
        std::unique_lock<std::mutex> lock(fake->mutex);
        fake->startHeld = true;
        fake->startChanged.notify_all();
        while (!fake->startReleased && !play->stop.load())
            fake->startChanged.wait_for(lock, std::chrono::milliseconds(1));
        if (!fake->startReleased) {
            lock.unlock();
            callback(context, QLN_PLAY_STATE, QLN_PLAY_STOPPED, 0);
            return;
        }
    }
    callback(context, QLN_PLAY_STATE, QLN_PLAY_STARTED, 0);
    const std::size_t end = script.stopsMidway ? script.pcm.size() / 2 : script.pcm.size();
    for (std::size_t at = 0; at < end && !play->stop.load(); at += script.piece) {
        const std::size_t n = std::min(script.piece, end - at);
        callback(context, QLN_PLAY_DATA, reinterpret_cast<std::uintptr_t>(script.pcm.data() + at), static_cast<int>(n));
    }
    const bool finished = !script.stopsMidway && !play->stop.load();
    callback(context, QLN_PLAY_STATE, finished ? QLN_PLAY_FINISHED : QLN_PLAY_STOPPED, 0);
}

int FakePlayMp3(const char* path, void* context, int* handle, QlnPlayCallback callback, int flag)
{
    std::lock_guard<std::mutex> lock(fake->mutex);
    const int id = fake->next++;
    fake->calls.push_back("play " + std::to_string(id) + " " + path + " " + std::to_string(flag));
    auto play = std::make_unique<FakePlay>();
    play->thread = std::thread(RunPlay, play.get(), context, callback, fake->script);
    fake->plays[id] = std::move(play);
    *handle = id;
    return 1;
}

int FakeStopPlayMp3(int handle)
{
    fake->Log("stop " + std::to_string(handle));
    std::unique_lock<std::mutex> lock(fake->mutex);
    const auto found = fake->plays.find(handle);
    if (found == fake->plays.end())
        return 0;
    FakePlay* play = found->second.get();
    lock.unlock();
    play->stop.store(true);
    if (play->thread.joinable())
        play->thread.join();
    return 1;
}

int FakeFreePlayHandle(int handle)
{
    fake->Log("free " + std::to_string(handle));
    std::lock_guard<std::mutex> lock(fake->mutex);
    return fake->plays.erase(handle) != 0 ? 1 : 0;
}

int FakeWaitPlayMp3(int, int) { return 1; }
int FakeGetPlayerTime(int) { return 0; }

int FakeGetMp3Info(const char* path, void* info)
{
    fake->Log(std::string("info ") + path);
    auto* block = static_cast<unsigned char*>(info);
    if (!fake->script.decodable) {
        std::memcpy(block + QLN_MP3_INFO_REFUSAL, fake->script.refusal.c_str(), fake->script.refusal.size() + 1);
        return 0;
    }
    const std::uint32_t whole = static_cast<std::uint32_t>(fake->script.seconds);
    std::memcpy(block + QLN_MP3_INFO_WHOLE_SECONDS, &whole, sizeof whole);
    std::memcpy(block + QLN_MP3_INFO_SECONDS, &fake->script.seconds, sizeof fake->script.seconds);
    return 1;
}

class FakeModule : public Platform::LoadedLibrary {
public:
    FakeModule(std::string missing, int* unloads) : missing_(std::move(missing)), unloads_(unloads) {}
    ~FakeModule() override { ++*unloads_; }
    void* GetSymbol(const char* name) const override
    {
        const std::map<std::string, void*> symbols = {
                {"PlayMp3", reinterpret_cast<void*>(&FakePlayMp3)},
                {"StopPlayMp3", reinterpret_cast<void*>(&FakeStopPlayMp3)},
                {"FreePlayHandle", reinterpret_cast<void*>(&FakeFreePlayHandle)},
                {"WaitPlayMp3", reinterpret_cast<void*>(&FakeWaitPlayMp3)},
                {"GetPlayerTime", reinterpret_cast<void*>(&FakeGetPlayerTime)},
                {"GetMp3Info", reinterpret_cast<void*>(&FakeGetMp3Info)},
        };
        const auto found = symbols.find(name);
        return found == symbols.end() || found->first == missing_ ? nullptr : found->second;
    }

private:
    std::string missing_;
    int* unloads_;
};

class FakeLoader : public Platform::LibraryLoader {
public:
    std::unique_ptr<Platform::LoadedLibrary> Load(const KString& name) override
    {
        names.push_back(name.ToAnsi());
        if (absent)
            return nullptr;
        return std::make_unique<FakeModule>(missing, &unloads);
    }

    bool absent = false;
    std::string missing;  // a function the module lacks
    std::vector<std::string> names;
    int unloads = 0;
};

class PlayerBindingTest : public ::testing::Test {
protected:
    void SetUp() override { fake = &library; }
    void TearDown() override
    {
        for (auto& [id, play] : library.plays) {
            play->stop.store(true);
            if (play->thread.joinable())
                play->thread.join();
        }
        fake = nullptr;
    }

    // Reads the whole stream in reads of the sizes given, in turn.
    static std::string ReadAll(Mp3Lib::IDecoder& decoder, const std::vector<std::uint32_t>& sizes)
    {
        std::string out;
        std::vector<char> buffer(100000);
        for (std::size_t i = 0;; ++i) {
            std::uint32_t delivered = 0;
            if (!decoder.Read(buffer.data(), sizes[i % sizes.size()], &delivered))
                return out;
            out.append(buffer.data(), delivered);
        }
    }

    static std::string Pattern(std::size_t size)
    {
        std::string bytes(size, '\0');
        for (std::size_t i = 0; i < size; ++i)
            bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
        return bytes;
    }

    FakeLibrary library;
    FakeLoader loader;
};

TEST_F(PlayerBindingTest, WithoutTheLibraryEveryOperationAnswers164AndItIsNotLoadedAgain)
{
    loader.absent = true;
    PlayerLibrary binding(loader);
    double seconds = 0;
    std::uint32_t whole = 0;
    EXPECT_FALSE(binding.IsAvailable());
    EXPECT_EQ(Result::PlayerNotFound, binding.AudioFileGetPrecisePlayTime(KString("a.mp3"), &seconds));
    EXPECT_EQ(Result::PlayerNotFound, binding.AudioFileGetPlayTime(KString("a.mp3"), &whole));
    EXPECT_EQ(Result::PlayerNotFound, binding.AudioFilePlay(KString("a.mp3")));
    EXPECT_EQ(Result::PlayerNotFound, binding.AudioFileStopPlayback());
    EXPECT_EQ(Result::InvalidFileFormat, Projects::VerifyAudioFile(KString("a.mp3"), binding));
    EXPECT_FALSE(binding.StopAndFreePlayHandle(1));
    EXPECT_EQ((std::vector<std::string>{"QlnPlayer32.dll"}), loader.names);
}

TEST_F(PlayerBindingTest, ALibraryWithoutOneOfTheSixFunctionsCountsAsAbsent)
{
    loader.missing = "GetPlayerTime";
    {
        PlayerLibrary binding(loader);
        EXPECT_FALSE(binding.IsAvailable());
        EXPECT_EQ(1, loader.unloads);
    }
    loader.missing.clear();
    PlayerLibrary binding(loader);
    EXPECT_TRUE(binding.IsAvailable());
    double seconds = 0;
    std::uint32_t whole = 0;
    EXPECT_EQ(0, binding.AudioFileGetPrecisePlayTime(KString("a.mp3"), &seconds));
    EXPECT_EQ(1.5, seconds);
    EXPECT_EQ(0, binding.AudioFileGetPlayTime(KString("a.mp3"), &whole));
    EXPECT_EQ(1u, whole);
}

// PCM pushed in pieces of 1000 bytes reaches the reader unchanged, whatever
// its reads take (less than a slot, more than one), the last, part-filled
// slot included, and the stream then ends as finished.
TEST_F(PlayerBindingTest, PcmInSmallPiecesReachesTheReaderUnchanged)
{
    library.script.pcm = Pattern(3 * 63504 + 12345);
    PlayerLibrary binding(loader);
    for (const std::vector<std::uint32_t>& sizes :
         std::vector<std::vector<std::uint32_t>>{{100}, {63504}, {70000, 17}}) {
        std::unique_ptr<Mp3Lib::IDecoder> decoder(Projects::CreateDecoder(nullptr, binding));
        decoder->SetFile(KString("a.mp3"));
        ASSERT_TRUE(decoder->Open(63504));
        ASSERT_TRUE(decoder->Start());
        EXPECT_TRUE(ReadAll(*decoder, sizes) == library.script.pcm);
        EXPECT_TRUE(decoder->Finished());
        decoder->Stop();
        decoder->Close();
    }
}

// More PCM than the ring holds, and a stop after the first slot: the
// library's blocked pushes drop their data, its play is stopped and freed.
TEST_F(PlayerBindingTest, AStopWhileTheLibraryStillPushesEndsTheDecode)
{
    library.script.pcm = Pattern(40 * 63504);
    PlayerLibrary binding(loader);
    std::unique_ptr<Mp3Lib::IDecoder> decoder(Projects::CreateDecoder(nullptr, binding));
    decoder->SetFile(KString("long.mp3"));
    ASSERT_TRUE(decoder->Open(63504));
    ASSERT_TRUE(decoder->Start());
    std::vector<char> buffer(63504);
    std::uint32_t delivered = 0;
    ASSERT_TRUE(decoder->Read(buffer.data(), 63504, &delivered));
    EXPECT_EQ(63504u, delivered);
    decoder->Stop();
    EXPECT_FALSE(decoder->Finished());
    EXPECT_EQ((std::vector<std::string>{"play 1 long.mp3 0", "stop 1", "free 1"}), library.Calls());
    decoder->Close();
}

// A decode that stops before its end (a file that fails midway, or one the
// library cannot decode) ends the stream without the finish.
TEST_F(PlayerBindingTest, ADecodeThatStopsEarlyIsNotFinished)
{
    PlayerLibrary binding(loader);
    for (const bool decodable : {true, false}) {
        library.script.pcm = Pattern(100000);
        library.script.decodable = decodable;
        library.script.stopsMidway = true;
        std::unique_ptr<Mp3Lib::IDecoder> decoder(Projects::CreateDecoder(nullptr, binding));
        decoder->SetFile(KString("broken.mp3"));
        ASSERT_TRUE(decoder->Open(63504));
        ASSERT_TRUE(decoder->Start());
        EXPECT_EQ(decodable ? 50000u : 0u, ReadAll(*decoder, {4096}).size());
        EXPECT_FALSE(decoder->Finished());
        decoder->Stop();
        decoder->Close();
    }
}

TEST_F(PlayerBindingTest, AFileIsVerifiedByTheStartOfItsDecode)
{
    PlayerLibrary binding(loader);
    library.script.pcm = Pattern(300000);
    EXPECT_EQ(0, Projects::VerifyAudioFile(KString("good.mp3"), binding));
    library.script.decodable = false;
    EXPECT_EQ(Result::InvalidFileFormat, Projects::VerifyAudioFile(KString("bad.mp3"), binding));
    // Every verification's play is stopped and freed.
    const std::vector<std::string> calls = library.Calls();
    EXPECT_EQ(
            (std::vector<std::string>{"play 1 good.mp3 0", "stop 1", "free 1", "play 2 bad.mp3 0", "stop 2", "free 2"}),
            calls);
}

// A file whose decode starts only after an event the test controls (a long
// file measured from a slow share before its start) is taken whenever the
// start comes: no clock decides; the file is measured once, before the
// decode that checks it (which starts from what the library kept). The
// stops that end every measuring end the wait too, with their code: Abort
// (the thread's KAbortScope) and DeInitialize (StopMeasuring). (A file
// whose start came after 30 s was refused with 15.)
TEST_F(PlayerBindingTest, AFileIsTakenHoweverLateItsDecodeStartsUnlessAStopComesFirst)
{
    PlayerLibrary binding(loader);
    library.script.holdsStart = true;
    Projects::AudioFileTiming timing;
    std::thread adding([&] { timing = Projects::TimeAudioFile(KString("long.flac"), binding); });
    ASSERT_TRUE(library.WaitForHeldStart());
    library.ReleaseStart();
    adding.join();
    EXPECT_EQ(0, timing.code);
    EXPECT_EQ(1.5, timing.time.seconds);
    EXPECT_EQ(1.5 * 44100 * 4, timing.pcm);
    EXPECT_EQ((std::vector<std::string>{"info long.flac", "play 1 long.flac 0", "stop 1", "free 1"}),
              library.Calls());

    for (const bool abort : {true, false}) {
        SCOPED_TRACE(abort ? "Abort" : "DeInitialize");
        {
            std::lock_guard<std::mutex> lock(library.mutex);
            library.startHeld = false;
            library.startReleased = false;
        }
        std::atomic<bool> stop{false};
        std::thread stopped([&] {
            const KAbortScope scope(stop);
            timing = Projects::TimeAudioFile(KString("long.flac"), binding);
        });
        ASSERT_TRUE(library.WaitForHeldStart());
        if (abort)
            KAbortScope::Request(stop);
        else
            binding.StopMeasuring(true);
        stopped.join();
        binding.StopMeasuring(false);
        EXPECT_EQ(Result::AbortedByUser, timing.code);
    }
}

// A file the library refuses is measured once, by the query that gives its
// words on why, and no decode is started to check it. (It was checked by a
// decode, which says no cause, then measured again for the words.)
TEST_F(PlayerBindingTest, AFileRefusedIsMeasuredOnceWithTheCause)
{
    PlayerLibrary binding(loader);
    library.script.decodable = false;
    library.script.refusal = "Ogg Opus of channel mapping family 3";
    const Projects::AudioFileTiming timing = Projects::TimeAudioFile(KString("bad.opus"), binding);
    EXPECT_EQ(Result::InvalidFileFormat, timing.code);
    EXPECT_EQ("Ogg Opus of channel mapping family 3", timing.time.refusal.ToAnsi());
    EXPECT_EQ((std::vector<std::string>{"info bad.opus"}), library.Calls());
}

// One playback on the sound output at a time: a new one, a decode and a
// play-time query each stop it first; stopping it twice stops it once.
TEST_F(PlayerBindingTest, ThePlaybackIsStoppedBeforeAnythingElseStarts)
{
    PlayerLibrary binding(loader);
    library.script.pcm = Pattern(10000);
    EXPECT_EQ(0, binding.AudioFilePlay(KString("a.wav")));
    EXPECT_EQ(0, binding.AudioFilePlay(KString("b.wav")));
    double seconds = 0;
    EXPECT_EQ(0, binding.AudioFileGetPrecisePlayTime(KString("c.wav"), &seconds));
    EXPECT_EQ(0, binding.AudioFilePlay(KString("d.wav")));
    EXPECT_EQ(0, Projects::VerifyAudioFile(KString("e.wav"), binding));
    std::thread other([&] { EXPECT_EQ(0, binding.AudioFileStopPlayback()); });
    EXPECT_EQ(0, binding.AudioFileStopPlayback());
    other.join();
    EXPECT_EQ((std::vector<std::string>{"info a.wav", "play 1 a.wav 1", "stop 1", "free 1", "info b.wav",
                                        "play 2 b.wav 1", "stop 2", "free 2", "info c.wav", "info d.wav",
                                        "play 3 d.wav 1", "stop 3", "free 3", "play 4 e.wav 0", "stop 4", "free 4"}),
              library.Calls());
}

// A file the library cannot decode is refused before a play starts: the
// host hears nothing and learns why, as from a play-time query.
TEST_F(PlayerBindingTest, AFileItCannotDecodeIsNotPlayed)
{
    PlayerLibrary binding(loader);
    library.script.pcm = Pattern(10000);
    EXPECT_EQ(0, binding.AudioFilePlay(KString("a.wav")));
    library.script.decodable = false;
    EXPECT_EQ(Result::InvalidFileFormat, binding.AudioFilePlay(KString("notes.txt")));
    EXPECT_EQ((std::vector<std::string>{"info a.wav", "play 1 a.wav 1", "stop 1", "free 1", "info notes.txt"}),
              library.Calls());
}

}  // namespace
