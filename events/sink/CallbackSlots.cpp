#include "events/sink/CallbackSlots.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace {

thread_local int t_callDepth = 0;

// The end of host calls at the process's exit. A call is counted before it
// tests the flag, and EndHostCalls sets the flag before it reads the count
// (both sequentially consistent): either the call sees the flag and calls
// nothing, or EndHostCalls sees it counted and waits for its end.
constinit std::atomic<bool> g_hostCallsEnded{false};
constinit std::atomic<int> g_callsRunning{0};  // of every CallbackSlots and thread

// Never destroyed: calls may end while the process exits.
struct EndOfCalls {
    std::mutex mutex;
    std::condition_variable ended;
};

EndOfCalls& EndOfCallsAtExit()
{
    static EndOfCalls* end = new EndOfCalls;
    return *end;
}

}  // namespace

int CallbackSlots::CallDepth() { return t_callDepth; }

bool CallbackSlots::EndHostCalls(int waitMs)
{
    g_hostCallsEnded.store(true);
    EndOfCalls& end = EndOfCallsAtExit();
    std::unique_lock<std::mutex> lock(end.mutex);
    // This thread's own calls are counted in its depth.
    return end.ended.wait_for(lock, std::chrono::milliseconds(waitMs),
                              [] { return g_callsRunning.load() <= t_callDepth; });
}

CallbackSlots::CallbackSlots(int count) : callEnded_(false, true), slots_(static_cast<std::size_t>(count)) {}

void CallbackSlots::Set(int slot, Function function, void* userData)
{
    std::vector<std::uint64_t> generations(slots_.size(), 0);
    {
        KScopedLock guard(lock_);
        Slot& entry = slots_.at(static_cast<std::size_t>(slot));
        entry.pair = Pair{function, userData};
        generations[static_cast<std::size_t>(slot)] = ++entry.generation;
    }
    WaitForEarlierCalls(slot, generations);
}

void CallbackSlots::ClearAll()
{
    std::vector<std::uint64_t> generations(slots_.size(), 0);
    {
        KScopedLock guard(lock_);
        for (std::size_t i = 0; i < slots_.size(); ++i) {
            slots_[i].pair = Pair{};
            generations[i] = ++slots_[i].generation;
        }
    }
    WaitForEarlierCalls(-1, generations);
}

CallbackSlots::Pair CallbackSlots::Get(int slot)
{
    KScopedLock guard(lock_);
    return slots_.at(static_cast<std::size_t>(slot)).pair;
}

bool CallbackSlots::IsRegistered(int slot) { return Get(slot).function != nullptr; }

bool CallbackSlots::HasEarlierCall(int slot, const std::vector<std::uint64_t>& generations)
{
    std::thread::id self = std::this_thread::get_id();
    return std::any_of(inFlight_.begin(), inFlight_.end(), [&](const InFlight& call) {
        return (slot < 0 || call.slot == slot) && call.thread != self &&
               call.generation < generations[static_cast<std::size_t>(call.slot)];
    });
}

void CallbackSlots::WaitForEarlierCalls(int slot, const std::vector<std::uint64_t>& generations)
{
    for (;;) {
        // The generation is read before the test, so a call that ends between
        // the test and the wait still ends the wait.
        std::uint64_t seen = callEnded_.GetGeneration();
        {
            KScopedLock guard(lock_);
            if (!HasEarlierCall(slot, generations)) {
                return;
            }
        }
        callEnded_.WaitForChange(seen);
    }
}

namespace {

// A host call ended (or was not made): EndHostCalls may be waiting for it.
void CallEnded()
{
    g_callsRunning.fetch_sub(1);
    if (g_hostCallsEnded.load()) {
        EndOfCalls& end = EndOfCallsAtExit();
        std::lock_guard<std::mutex> lock(end.mutex);
        end.ended.notify_all();
    }
}

}  // namespace

CallbackSlots::Call::Call(CallbackSlots& slots, int slot) : slots_(slots)
{
    g_callsRunning.fetch_add(1);
    if (g_hostCallsEnded.load()) {
        CallEnded();
        return;
    }
    {
        KScopedLock guard(slots_.lock_);
        const Slot& entry = slots_.slots_.at(static_cast<std::size_t>(slot));
        pair_ = entry.pair;
        if (pair_.function != nullptr) {
            ticket_ = slots_.nextTicket_++;
            slots_.inFlight_.push_back(InFlight{ticket_, slot, entry.generation, std::this_thread::get_id()});
            ++t_callDepth;
        }
    }
    if (ticket_ == 0)
        CallEnded();
}

CallbackSlots::Call::~Call()
{
    if (ticket_ == 0) {
        return;
    }
    --t_callDepth;
    {
        KScopedLock guard(slots_.lock_);
        auto& calls = slots_.inFlight_;
        calls.erase(
                std::find_if(calls.begin(), calls.end(), [&](const InFlight& call) { return call.ticket == ticket_; }));
    }
    slots_.callEnded_.Broadcast();
    CallEnded();
}
