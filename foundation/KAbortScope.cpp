#include "foundation/KAbortScope.h"

#include "foundation/KException.h"
#include "foundation/ResultCode.h"

namespace {

thread_local const std::atomic<bool>* t_stop = nullptr;

}  // namespace

KAbortScope::KAbortScope(const std::atomic<bool>& stop) : outer_(t_stop) { t_stop = &stop; }

KAbortScope::~KAbortScope() { t_stop = outer_; }

bool KAbortScope::IsRequested() { return t_stop != nullptr && t_stop->load(std::memory_order_relaxed); }

void KAbortScope::Request(std::atomic<bool>& stop)
{
    stop.store(true);
    Wakers().WakeAll();
}

KWakeList& KAbortScope::Wakers()
{
    // Never destroyed: a thread of a host that exits may still wait on it
    // as the exit handlers run.
    static KWakeList* wakers = new KWakeList;
    return *wakers;
}

void KAbortScope::ThrowIfRequested()
{
    if (IsRequested())
        throw KException(Result::AbortedByUser, "Operation aborted by user");
}
