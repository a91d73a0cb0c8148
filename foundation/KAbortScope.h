// KAbortScope: lets long work on one thread stop when the operation it
// belongs to is asked to stop from elsewhere.
//
// The owner of the operation opens a scope over its stop flag on the thread
// that does the work; the work's loops (the walks of a layout) call
// ThrowIfRequested between items, which throws KException
// Result::AbortedByUser (138) ("Operation aborted by user") once the flag is
// set. Without an open scope on the thread the check does nothing. Scopes
// nest; the innermost one counts. The stop is raised with Request, which
// also wakes the waits registered in Wakers (a wait that ends at the stop of
// its thread's scope looks at IsRequested again when woken).
#pragma once

#include <atomic>

#include "foundation/KWakeList.h"
#include "foundation/NonCopyableMix.h"

class KAbortScope : public NonCopyableMix {
public:
    explicit KAbortScope(const std::atomic<bool>& stop);
    ~KAbortScope();

    static bool IsRequested();
    static void ThrowIfRequested();

    // Sets stop and wakes every wait in Wakers.
    static void Request(std::atomic<bool>& stop);
    // The waits that Request wakes, of every thread's scope.
    static KWakeList& Wakers();

private:
    const std::atomic<bool>* outer_;
};
