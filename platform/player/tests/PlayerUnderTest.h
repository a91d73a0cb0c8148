// The player library as the SDK loads it (dlopen of the built file), for
// the player's tests: a play's PCM and notifications captured, and the
// information block.
#pragma once

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "platform/player/QlnPlayer.h"
#include "testing/support/OutsideTools.h"
#include "testing/support/ScratchDir.h"

namespace playertest {

struct Player {
    // QLN_PLAYER_UNDER_TEST names another build of the library (to compare
    // two builds on the same files); else the one built here.
    void* module = dlopen(std::getenv("QLN_PLAYER_UNDER_TEST") != nullptr ? std::getenv("QLN_PLAYER_UNDER_TEST")
                                                                          : QLN_PLAYER_PATH,
                          RTLD_NOW | RTLD_LOCAL);
    decltype(&::PlayMp3) play = Find<decltype(&::PlayMp3)>("PlayMp3");
    decltype(&::StopPlayMp3) stop = Find<decltype(&::StopPlayMp3)>("StopPlayMp3");
    decltype(&::FreePlayHandle) free = Find<decltype(&::FreePlayHandle)>("FreePlayHandle");
    decltype(&::WaitPlayMp3) wait = Find<decltype(&::WaitPlayMp3)>("WaitPlayMp3");
    decltype(&::GetPlayerTime) time = Find<decltype(&::GetPlayerTime)>("GetPlayerTime");
    decltype(&::GetMp3Info) info = Find<decltype(&::GetMp3Info)>("GetMp3Info");
    decltype(&::GetMp3InfoUntil) infoUntil = Find<decltype(&::GetMp3InfoUntil)>("GetMp3InfoUntil");  // optional

    template <typename F>
    F Find(const char* name)
    {
        return module != nullptr ? reinterpret_cast<F>(dlsym(module, name)) : nullptr;
    }
    bool Loaded() const { return play && stop && free && wait && time && info; }
};

inline Player& Library()
{
    static Player player;
    return player;
}

// The player's tests of single files: the outside decoders they compare
// with, the library loaded, and a scratch folder.
class PlayerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QLN_REQUIRE_TOOLS("ffmpeg", "mpg123", "sox", "ffprobe");
        ASSERT_TRUE(Library().Loaded()) << dlerror();
    }
    ScratchDir dir;
};

// Bytes this process has read so far.
inline std::uint64_t BytesRead()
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
inline std::uint64_t BytesReadBy(Call call)
{
    const std::uint64_t before = BytesRead();
    call();
    return BytesRead() - before;
}

// What a play handed to its callback.
struct Capture {
    std::mutex mutex;
    std::condition_variable changed;
    std::string pcm;
    std::vector<std::string> events;  // "started", "finished", "stopped", "damaged", "ends early"
    std::vector<int> milliseconds;    // of the damage notifications
    bool over = false;

    static int Callback(void* context, int type, std::uintptr_t kind, int value)
    {
        auto* self = static_cast<Capture*>(context);
        std::lock_guard<std::mutex> lock(self->mutex);
        if (type == QLN_PLAY_DATA) {
            EXPECT_FALSE(self->over) << "data after the end";
            self->pcm.append(reinterpret_cast<const char*>(kind), static_cast<std::size_t>(value));
        } else if (type == QLN_PLAY_STATE) {
            static const char* const kNames[] = {"started", "finished", "stopped", "damaged", "ends early"};
            self->events.emplace_back(kind <= 4 ? kNames[kind] : "other");
            if (kind == QLN_PLAY_DAMAGED || kind == QLN_PLAY_ENDS_EARLY)
                self->milliseconds.push_back(value);
            else
                self->over = kind != QLN_PLAY_STARTED;
        }
        self->changed.notify_all();
        return 0;
    }
};

// Decodes the file through a play and waits for its end.
inline void Decode(const std::string& path, Capture& capture)
{
    Player& player = Library();
    int handle = 0;
    ASSERT_NE(0, player.play(path.c_str(), &capture, &handle, &Capture::Callback, 0));
    EXPECT_EQ(1, player.wait(handle, 60000));
    EXPECT_NE(0, player.free(handle));
}

struct InfoBlock {
    unsigned char bytes[QLN_MP3_INFO_SIZE];
    template <typename T>
    T At(std::size_t offset) const
    {
        T value;
        std::memcpy(&value, bytes + offset, sizeof value);
        return value;
    }
};

// The damage the information block reports (not what a header claims).
inline std::uint32_t Damage(const InfoBlock& info)
{
    return info.At<std::uint32_t>(QLN_MP3_INFO_DAMAGE) & (QLN_MP3_DAMAGED | QLN_MP3_ENDS_EARLY);
}

// Plays the file to its end into capture and fills info: whether the
// library described the file. A file it does not describe is refused
// whole: its play stops without starting and hands out nothing.
inline bool DecodeAndDescribe(const std::string& path, Capture& capture, InfoBlock& info)
{
    Decode(path, capture);
    const bool described = Library().info(path.c_str(), info.bytes) != 0;
    if (!described) {
        EXPECT_EQ((std::vector<std::string>{"stopped"}), capture.events);
        EXPECT_TRUE(capture.pcm.empty());
    }
    return described;
}

// With QLN_AUDIO_CORPUS set (a corpus kept to compare two builds), what the
// library made of the file is kept beside it: the PCM its play delivered
// (FILE.TAG.pcm) and its information block (FILE.TAG.info, empty where
// the library refused the file), TAG being QLN_AUDIO_CORPUS_TAG ("ours"
// without it).
inline void KeepDecoding(const std::string& path, const std::string& pcm, const unsigned char* info, bool described)
{
    const char* corpus = std::getenv("QLN_AUDIO_CORPUS");
    if (corpus == nullptr || *corpus == '\0')
        return;
    const char* tag = std::getenv("QLN_AUDIO_CORPUS_TAG");
    const std::string kept = path + "." + (tag != nullptr ? tag : "ours");
    qlntest::WriteFile(kept + ".pcm", pcm);
    qlntest::WriteFile(kept + ".info",
                       described ? std::string(reinterpret_cast<const char*>(info), QLN_MP3_INFO_SIZE) : std::string());
}

}  // namespace playertest
