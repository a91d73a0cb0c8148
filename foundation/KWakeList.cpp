/*
 * Keeps registered callbacks and runs them on request, with one mutex guarding both the list and
 * the calls.
 */
#include "foundation/KWakeList.h"

#include <algorithm>
#include <utility>

KWakeList::Entry::Entry(KWakeList& list, std::function<void()> wake) : list_(list), wake_(std::move(wake))
{
    const std::lock_guard<std::mutex> lock(list_.mutex_);
    list_.entries_.push_back(this);
}

KWakeList::Entry::~Entry()
{
    // Waits for a WakeAll that is calling the wake.
    const std::lock_guard<std::mutex> lock(list_.mutex_);
    list_.entries_.erase(std::find(list_.entries_.begin(), list_.entries_.end(), this));
}

void KWakeList::WakeAll()
{
    // Held throughout the calls, so a wake must not create or destroy an Entry of this list.
    const std::lock_guard<std::mutex> lock(mutex_);
    for (Entry* entry : entries_)
        entry->wake_();
}
