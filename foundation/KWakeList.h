// KWakeList: the waits to wake when a stop is raised. A wait that also ends
// at a stop (a flag set from another thread) registers what wakes it for as
// long as it waits; whoever raises the stop then calls WakeAll, and each
// wait looks at its flag again on its own thread. A wake need not be for the
// flag a wait watches: each wait decides by its flag alone.
#pragma once

#include <functional>
#include <mutex>
#include <vector>

#include "foundation/NonCopyableMix.h"

class KWakeList : public NonCopyableMix {
public:
    // Registered in list from its construction to its end: wake is called
    // at each WakeAll meanwhile (on the thread of WakeAll), and never once
    // the entry has ended.
    class Entry : public NonCopyableMix {
    public:
        Entry(KWakeList& list, std::function<void()> wake);
        ~Entry();

    private:
        friend class KWakeList;
        KWakeList& list_;
        std::function<void()> wake_;
    };

    // Calls the wake of every entry registered now.
    void WakeAll();

private:
    std::mutex mutex_;
    std::vector<Entry*> entries_;
};
