// Audio files are timed without the session lock: while the player library
// measures one file for one host thread (held there by the binding's test
// hook), another thread's exports answer, also those that time, add and
// play other files.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "api/include/QlnSDK.h"
#include "api/tests/HostRig.h"
#include "foundation/ResultCode.h"
#include "projects/audio/PlayerLibrary.h"
#include "testing/support/ScratchDir.h"
#include "testing/support/WaitLimit.h"

namespace {

// A WAVE file of silence, 44100 Hz, two channels, 16 bits.
std::string SilenceWave(std::uint32_t frames)
{
    const std::uint32_t bytes = frames * 4;
    std::string wave = "RIFF" + std::string(4, '\0') + "WAVEfmt " + std::string(20, '\0') + "data" +
                       std::string(4, '\0') + std::string(bytes, '\0');
    auto put = [&](std::size_t at, std::uint32_t value, int size) {
        for (int i = 0; i < size; ++i)
            wave[at + static_cast<std::size_t>(i)] = static_cast<char>(value >> (8 * i));
    };
    put(4, 36 + bytes, 4);
    put(16, 16, 4);
    put(20, 1, 2);  // PCM
    put(22, 2, 2);
    put(24, 44100, 4);
    put(28, 44100 * 4, 4);
    put(32, 4, 2);
    put(34, 16, 2);
    put(40, bytes, 4);
    return wave;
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

TEST(AudioTimingConcurrencyTest, AFileBeingMeasuredHoldsUpNoOtherExport)
{
    apitest::HostRig rig;
    rig.Start();
    ScratchDir dir;
    const std::string held = dir.Write("held.wav", SilenceWave(44100 * 3));
    const std::string other = dir.Write("other.wav", SilenceWave(44100));
    Projects::PlayerLibrary::SetMeasureHook(&Hold::Hook);
    const std::function<int()> heldCalls[] = {
            [&] {
                int seconds = 0;
                return GetPlayTime(held.c_str(), &seconds);
            },
            [&] { return PlayAudioFile(held.c_str()); },
            [&] { return apitest::AddSource(held); },
    };
    for (const std::function<int()>& heldCall : heldCalls) {
        ASSERT_EQ(0, CreateProject(QLN_PROJECT_AUDIO, -1));
        Hold& hold = Hold::Instance();
        {
            std::lock_guard<std::mutex> lock(hold.mutex);
            hold.measuring = hold.released = false;
        }
        std::atomic<int> heldResult{-1};
        std::thread holder([&] { heldResult = heldCall(); });
        ASSERT_TRUE(hold.WaitForMeasuring());
        int seconds = -1;
        double precise = -1;
        int type = -1;
        int results[5] = {-1, -1, -1, -1, -1};
        const bool answered = qlntest::ReturnsWithinLimit(
                [&] {
                    results[0] = GetPlayTime(other.c_str(), &seconds);
                    results[1] = GetPrecisePlayTime(other.c_str(), &precise);
                    results[2] = apitest::AddSource(other);
                    results[3] = GetProjectType(&type);
                    results[4] = PlayAudioFile(other.c_str());
                },
                [&] { hold.Release(); }, std::chrono::seconds(30));
        hold.Release();
        holder.join();
        EXPECT_TRUE(answered) << "the other thread's exports waited for the file being measured";
        for (const int result : results)
            EXPECT_EQ(0, result);
        EXPECT_EQ(1, seconds);
        EXPECT_DOUBLE_EQ(1.0, precise);
        EXPECT_EQ(QLN_PROJECT_AUDIO, type);
        EXPECT_EQ(0, heldResult.load());
        EXPECT_EQ(0, AudioFileStop());
    }
    Projects::PlayerLibrary::SetMeasureHook(nullptr);
}

}  // namespace
