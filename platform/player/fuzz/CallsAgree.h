// What must hold of the player library's calls for any file, whatever its
// bytes: the information block (the play time the SDK's GetPlayTime,
// GetPrecisePlayTime and AddFile report) and a play (the PCM a burn writes)
// agree: the block's length is the PCM the play delivers and the play
// finishes, or the block is refused and the play stops without starting;
// the play tells of damage where the block does; a play that measures the
// file itself (not measured before) delivers the same. And every stop
// returns within kStopBound: StopPlayMp3 at any instant of a play (also
// while it still measures the file), and GetMp3InfoUntil once its stop
// answers non-zero (then it answers 0).
//
// The player's tests check it over the wrapper matrix through the library
// as the SDK loads it, fuzz_player_calls over any bytes through the
// functions built into the harness. At most kMostFrames frames of a play
// are taken, so that each input takes a bounded time.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/player/QlnPlayer.h"

namespace QlnPlayerCheck {

constexpr std::uint64_t kMostFrames = 1u << 18;  // about 6 s
constexpr auto kStopBound = std::chrono::seconds(5);
// The wait for a play's end beyond which it counts as never ending.
constexpr auto kPlayLimit = std::chrono::seconds(30);

// The library's functions (infoUntil may be null: a library without it).
struct PlayerCalls {
    decltype(&::PlayMp3) play = nullptr;
    decltype(&::StopPlayMp3) stop = nullptr;
    decltype(&::FreePlayHandle) free = nullptr;
    decltype(&::GetMp3Info) info = nullptr;
    decltype(&::GetMp3InfoUntil) infoUntil = nullptr;
};

// What a play handed to its callback.
struct Played {
    bool running = false;        // PlayMp3 answered non-zero
    std::string pcm;             // up to some frames past kMostFrames
    std::vector<int> states;     // the kinds of QLN_PLAY_STATE, in order
    std::vector<int> afterEnd;   // the types of what came after the finish or stop
    bool ended = false;          // finished or stopped
    bool endless = false;        // did not end within kPlayLimit
    bool stopReturned = true;    // StopPlayMp3 returned within kStopBound
    std::uint64_t Frames() const { return pcm.size() / 4; }
    bool Finished() const { return !states.empty() && states.back() == QLN_PLAY_FINISHED; }
};

class PlayWatch {
public:
    static int Callback(void* context, int type, std::uintptr_t kind, int value)
    {
        auto* self = static_cast<PlayWatch*>(context);
        std::lock_guard<std::mutex> lock(self->mutex_);
        Played& played = self->played_;
        if (played.ended) {
            played.afterEnd.push_back(type);
        } else if (type == QLN_PLAY_DATA) {
            if (played.Frames() <= kMostFrames)
                played.pcm.append(reinterpret_cast<const char*>(kind), static_cast<std::size_t>(value));
        } else if (type == QLN_PLAY_STATE) {
            played.states.push_back(static_cast<int>(kind));
            played.ended = kind == QLN_PLAY_FINISHED || kind == QLN_PLAY_STOPPED;
        }
        self->changed_.notify_all();
        return 0;
    }

    // Waits until the play ended, or delivered more than kMostFrames, or
    // (with a limit) until limit passed.
    template <typename Duration>
    bool WaitFor(Duration limit)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, limit, [&] { return played_.ended || played_.Frames() > kMostFrames; });
    }

    Played Take()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return played_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    Played played_;
};

// Runs call on a thread of its own: whether it returned within kStopBound.
// A call that did not is left running: what it uses must be its own.
inline bool ReturnsInTime(std::function<void()> call)
{
    struct Done {
        std::mutex mutex;
        std::condition_variable changed;
        bool done = false;
    };
    const auto done = std::make_shared<Done>();
    std::thread([done, call = std::move(call)] {
        call();
        std::lock_guard<std::mutex> lock(done->mutex);
        done->done = true;
        done->changed.notify_all();
    }).detach();
    std::unique_lock<std::mutex> lock(done->mutex);
    return done->changed.wait_for(lock, kStopBound, [&] { return done->done; });
}

// Plays path to its end (past kMostFrames it is stopped), or, given
// stopAfter, stops it from this thread that long after its start.
inline Played Play(const PlayerCalls& calls, const std::string& path,
                   const std::chrono::microseconds* stopAfter = nullptr)
{
    // The play may outlive a stop that does not return: its receiver too.
    auto watch = std::make_unique<PlayWatch>();
    int handle = 0;
    if (calls.play(path.c_str(), watch.get(), &handle, &PlayWatch::Callback, 0) == 0)
        return watch->Take();
    const bool over = stopAfter != nullptr ? watch->WaitFor(*stopAfter) : watch->WaitFor(kPlayLimit);
    const auto stop = calls.stop;
    const bool returned = ReturnsInTime([stop, handle] { stop(handle); });
    Played played = watch->Take();
    if (returned)
        calls.free(handle);
    else
        static_cast<void>(watch.release());  // the play still calls back into it
    played.running = true;
    played.endless = stopAfter == nullptr && !over;
    played.stopReturned = returned;
    return played;
}

// The information block of a file, when the library describes it.
struct Described {
    bool described = false;
    unsigned char block[QLN_MP3_INFO_SIZE] = {};
    template <typename T>
    T At(std::size_t offset) const
    {
        T value;
        std::memcpy(&value, block + offset, sizeof value);
        return value;
    }
    std::uint64_t Frames() const { return At<std::uint64_t>(QLN_MP3_INFO_FRAMES); }
    std::uint32_t Damage() const { return At<std::uint32_t>(QLN_MP3_INFO_DAMAGE); }
};

inline Described Describe(const PlayerCalls& calls, const std::string& path)
{
    Described described;
    described.described = calls.info(path.c_str(), described.block) != 0;
    return described;
}

// What the checks found of a file: its block, its play, and every breach.
struct CallsFound {
    Described info;
    Played played;
    std::vector<std::string> findings;
};

inline std::string StatesText(const std::vector<int>& states)
{
    static const char* const kNames[] = {"started", "finished", "stopped", "damaged", "ends early"};
    std::string text;
    for (const int state : states)
        text += (text.empty() ? "" : ", ") + std::string(state >= 0 && state <= 4 ? kNames[state] : "other");
    return "(" + text + ")";
}

// Where a play breaks the order of its notifications, or disagrees with
// the block: its breaches, as said of what (a play's name).
inline void CheckPlay(const Described& info, const Played& played, const std::string& what,
                      std::vector<std::string>& findings)
{
    const std::string states = StatesText(played.states);
    if (played.endless) {
        findings.push_back(what + " did not end within " + std::to_string(kPlayLimit.count()) + " s " + states);
        return;
    }
    if (!played.afterEnd.empty())
        findings.push_back(what + " called back after its end " + states);
    if (!info.described) {
        if (played.running && (played.states != std::vector<int>{QLN_PLAY_STOPPED} || !played.pcm.empty()))
            findings.push_back("GetMp3Info refuses the file, " + what + " delivers " +
                               std::to_string(played.Frames()) + " frames " + states);
        return;
    }
    const bool bounded = played.Frames() > kMostFrames;
    const std::uint64_t frames = info.Frames();
    if (!played.running || played.states.empty() || played.states.front() != QLN_PLAY_STARTED ||
        (!bounded && !played.Finished()) || (!bounded && played.Frames() != frames) || played.Frames() > frames)
        findings.push_back("GetMp3Info says " + std::to_string(frames) + " frames, " + what + " delivers " +
                           std::to_string(played.Frames()) + " " + states);
    const auto told = [&](int state) {
        return std::count(played.states.begin(), played.states.end(), state);
    };
    const std::uint32_t damage = info.Damage();
    if (!bounded && played.Finished() &&
        (told(QLN_PLAY_DAMAGED) != ((damage & QLN_MP3_DAMAGED) != 0) ||
         told(QLN_PLAY_ENDS_EARLY) != ((damage & QLN_MP3_ENDS_EARLY) != 0)))
        findings.push_back("GetMp3Info says damage " + std::to_string(damage) + ", " + what + " tells " + states);
}

// The checks over the file at path, fresh() making a new file of the same
// bytes (one the library has not measured) on each call; the play is
// stopped after each of stopDelays, and GetMp3InfoUntil at four calls of
// its stop, spread over those a measuring of the file makes.
inline CallsFound CheckCalls(const PlayerCalls& calls, const std::string& path,
                             const std::function<std::string()>& fresh,
                             const std::vector<std::chrono::microseconds>& stopDelays)
{
    CallsFound found;
    std::vector<std::string>& findings = found.findings;
    found.info = Describe(calls, path);
    const Described& info = found.info;
    if (info.described) {
        const std::uint64_t frames = info.Frames();
        const double seconds = static_cast<double>(frames) / 44100;
        if (info.At<std::uint32_t>(QLN_MP3_INFO_WHOLE_SECONDS) != frames / 44100 ||
            info.At<double>(QLN_MP3_INFO_SECONDS) != seconds)
            findings.push_back("the block's seconds are not its frames'");
    }
    found.played = Play(calls, path);
    CheckPlay(info, found.played, "the play", findings);

    // A play that measures the file itself.
    const Played first = Play(calls, fresh());
    CheckPlay(info, first, "a play of a file not measured before", findings);
    const std::size_t common = std::min(first.pcm.size(), found.played.pcm.size());
    if (first.pcm.compare(0, common, found.played.pcm, 0, common) != 0 || first.states != found.played.states)
        findings.push_back("a play of a file not measured before delivers other PCM " + StatesText(first.states));

    for (const std::chrono::microseconds delay : stopDelays) {
        const Played stopped = Play(calls, fresh(), &delay);
        const std::string when = "StopPlayMp3 " + std::to_string(delay.count()) + " us into a play";
        if (!stopped.stopReturned) {
            findings.push_back(when + " does not return within " + std::to_string(kStopBound.count()) + " s " +
                               StatesText(stopped.states));
            return found;  // its thread still runs
        }
        const bool ordered = !stopped.states.empty() && stopped.ended && stopped.afterEnd.empty() &&
                             (stopped.states.back() == QLN_PLAY_STOPPED || stopped.Finished());
        if (stopped.running && !ordered)
            findings.push_back(when + " leaves " + StatesText(stopped.states));
        const std::size_t held = std::min(stopped.pcm.size(), found.played.pcm.size());
        if (stopped.pcm.compare(0, held, found.played.pcm, 0, held) != 0 ||
            (info.described && stopped.Frames() > info.Frames()))
            findings.push_back("a play stopped by " + when + " delivers other PCM");
    }

    if (calls.infoUntil == nullptr)
        return found;
    // A measuring whose stop answers non-zero from its from-th call on
    // (never: INT_MAX): how often it was called, -1 where it did not return.
    const auto measureUntil = [&](int from) {
        // Its own, should it not return in time; its stop then answers 0
        // again, so that it may end.
        struct Measuring {
            std::string path;
            Described block;
            int answer = -1;
            int stops = 0;
            int from = 0;
            std::atomic<bool> released{false};
        };
        const auto measuring = std::make_shared<Measuring>();
        measuring->path = fresh();
        measuring->from = from;
        const auto infoUntil = calls.infoUntil;
        const bool returned = ReturnsInTime(
                [measuring, infoUntil] {
                    measuring->answer = infoUntil(
                            measuring->path.c_str(), measuring->block.block,
                            [](void* context) {
                                auto* self = static_cast<Measuring*>(context);
                                return ++self->stops >= self->from && !self->released.load() ? 1 : 0;
                            },
                            measuring.get());
                });
        const std::string when = from == INT_MAX ? "GetMp3InfoUntil not asked to stop"
                                                 : "GetMp3InfoUntil asked to stop at the " + std::to_string(from) +
                                                           ". call of its stop";
        if (!returned) {
            measuring->released.store(true);
            findings.push_back(when + " does not return within " + std::to_string(kStopBound.count()) + " s");
            return -1;
        }
        if (measuring->stops >= from && measuring->answer != 0)
            findings.push_back(when + " answers " + std::to_string(measuring->answer) + ", not 0");
        if (measuring->stops < from &&
            ((measuring->answer != 0) != info.described ||
             (info.described && std::memcmp(measuring->block.block, info.block, QLN_MP3_INFO_SIZE) != 0)))
            findings.push_back(when + " answers otherwise than GetMp3Info");
        return measuring->stops;
    };
    // Stopped at four calls of its stop, the first and the last among them.
    const int stops = measureUntil(INT_MAX);
    for (int point = 0, last = 0; stops > 0 && point < 4; ++point) {
        const int from = 1 + point * (stops - 1) / 3;
        if (from != last && measureUntil(from) < 0)
            break;
        last = from;
    }
    return found;
}

}  // namespace QlnPlayerCheck
