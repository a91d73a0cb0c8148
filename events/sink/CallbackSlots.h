// CallbackSlots: the {function, user data} pairs that a host registered.
//
// A host, or a built-in dialog that took a callback over, frees its user data
// once it has unregistered. So replacing a pair waits until every call of the
// previous pair that another thread still runs has returned. A call made on
// the replacing thread itself (a callback that unregisters itself) is not
// waited for. Every caller copies the pair under the lock before it calls, so a
// function never runs with another function's user data.
//
// The lock is a leaf: it is never held while a callback runs or while another
// lock is taken.
#pragma once

#include <cstdint>
#include <thread>
#include <vector>

#include "foundation/KEvent.h"
#include "foundation/KMutex.h"
#include "foundation/NonCopyableMix.h"

class CallbackSlots : public NonCopyableMix {
public:
    using Function = void (*)();

    struct Pair {
        Function function = nullptr;
        void* userData = nullptr;
    };

    explicit CallbackSlots(int count);

    // Stores the pair of a slot, then waits for calls of the earlier pair on
    // other threads.
    void Set(int slot, Function function, void* userData);
    // Clears every slot, then waits for every call of an earlier pair on other threads.
    void ClearAll();
    Pair Get(int slot);
    bool IsRegistered(int slot);

    // How many host callbacks (of every CallbackSlots) this thread is inside
    // now: above 0 while a callback calls back into the library.
    static int CallDepth();
    // From now on no host callback of any CallbackSlots is called, as if none
    // were registered: the process is exiting, and the host's code and data
    // may be gone. Then waits, at most waitMs milliseconds, until the calls
    // that run on other threads have returned (those of this thread, which
    // may be exiting from inside a callback, are not waited for): once it
    // has returned no host callback runs anywhere, unless one did not
    // return in time (false).
    static bool EndHostCalls(int waitMs);

    // One call of a host callback: the pair as registered when the call began,
    // counted as in flight until the object is destroyed.
    class Call : public NonCopyableMix {
    public:
        Call(CallbackSlots& slots, int slot);
        ~Call();

        explicit operator bool() const { return pair_.function != nullptr; }
        template <typename F>
        F Function() const
        {
            return reinterpret_cast<F>(pair_.function);
        }
        void* UserData() const { return pair_.userData; }

    private:
        CallbackSlots& slots_;
        Pair pair_;
        std::uint64_t ticket_ = 0;  // 0: nothing in flight
    };

private:
    struct InFlight {
        std::uint64_t ticket;
        int slot;
        std::uint64_t generation;  // of the slot when the call began
        std::thread::id thread;
    };

    struct Slot {
        Pair pair;
        std::uint64_t generation = 0;  // counts replacements
    };

    // Waits until no thread but this one runs a call of a slot (every slot when
    // slot is -1) whose generation is below the one given.
    void WaitForEarlierCalls(int slot, const std::vector<std::uint64_t>& generations);
    bool HasEarlierCall(int slot, const std::vector<std::uint64_t>& generations);

    KMutex lock_;
    KCondition callEnded_;            // broadcast when a call ends
    std::vector<Slot> slots_;         // under lock_
    std::vector<InFlight> inFlight_;  // under lock_
    std::uint64_t nextTicket_ = 1;    // under lock_
};
