#include "foundation/KThread.h"

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <ctime>
#include <sched.h>

#include "foundation/FileSizeSignalBlock.h"
#include "foundation/SystemHelpers.h"

namespace {

// The KThread whose Run is executing on this thread, for MSleep.
thread_local KThread* t_current = nullptr;

}  // namespace

KThreadAttr::KThreadAttr() { pthread_attr_init(&attributes_); }

KThreadAttr::~KThreadAttr() { pthread_attr_destroy(&attributes_); }

void KThreadAttr::SetDetachState(int state)
{
    pthread_attr_setdetachstate(&attributes_, state == 1 ? PTHREAD_CREATE_DETACHED : PTHREAD_CREATE_JOINABLE);
}

void KThreadAttr::SetSchedPolicy(int policy)
{
    // Only the policies that need no privilege; the scheduling stays inherited
    // (no explicit scheduling is ever requested), so this cannot fail a start.
    if (policy != SCHED_OTHER && policy != SCHED_BATCH && policy != SCHED_IDLE)
        policy = SCHED_OTHER;
    policy_ = policy;
    pthread_attr_setschedpolicy(&attributes_, policy_);
}

void KThreadAttr::SetSchedParam(int priority)
{
    // The time-sharing policies have the range [0, 0]: "maximum - 5" becomes 0.
    sched_param parameter{};
    parameter.sched_priority = std::clamp(priority, sched_get_priority_min(policy_), sched_get_priority_max(policy_));
    pthread_attr_setschedparam(&attributes_, &parameter);
}

bool KThreadAttr::IsDetached() const
{
    int state = PTHREAD_CREATE_JOINABLE;
    pthread_attr_getdetachstate(&attributes_, &state);
    return state == PTHREAD_CREATE_DETACHED;
}

KThread::KThread()
{
    pthread_condattr_t attributes;
    pthread_condattr_init(&attributes);
    pthread_condattr_setclock(&attributes, CLOCK_MONOTONIC);
    pthread_cond_init(&sleepCondition_, &attributes);
    pthread_condattr_destroy(&attributes);
    pthread_mutex_init(&sleepMutex_, nullptr);
}

KThread::~KThread()
{
    // Deleting a thread object from its own Run, or while its thread still
    // runs, is a fault of the owner: Run would go on with a destroyed object.
    assert(t_current != this && "KThread deleted by its own Run without auto-delete");
    assert(state_.load() == NotRunning && "KThread destroyed while its thread runs: stop and Join it first");
    if (joinable_)
        pthread_join(handle_, nullptr);
    pthread_mutex_destroy(&sleepMutex_);
    pthread_cond_destroy(&sleepCondition_);
}

bool KThread::Start(KThreadAttr* attributes)
{
    if (state_.load() != NotRunning)
        return false;
    Join();
    const bool detached = attributes != nullptr && attributes->IsDetached();
    const bool autoDelete = autoDelete_.load();
    detachSelf_ = autoDelete && !detached;
    cancelRequested_.store(false);
    state_.store(Running);
    pthread_t handle;
    if (pthread_create(&handle, attributes != nullptr ? attributes->Get() : nullptr, &KThread::StartRoutine, this) !=
        0) {
        state_.store(NotRunning);
        return false;
    }
    // An auto-delete thread may already have deleted the object.
    if (!autoDelete && !detached) {
        handle_ = handle;
        joinable_ = true;
    }
    return true;
}

void* KThread::StartRoutine(void* argument)
{
    KThread* self = static_cast<KThread*>(argument);
    t_current = self;
    {
        // The library's threads write images, tracks and logs: a write past
        // the file size limit a host may set fails there with EFBIG, which
        // the job reports, instead of raising SIGXFSZ, which ends the host.
        FileSizeSignalBlock noFileSizeSignal;
        self->Run();
    }
    t_current = nullptr;
    const bool autoDelete = self->autoDelete_.load();
    const bool detachSelf = self->detachSelf_;
    // Once the state is 0 the owner may free a thread object that is not auto-delete.
    self->state_.store(NotRunning);
    if (autoDelete) {
        if (detachSelf)
            pthread_detach(pthread_self());
        delete self;
    }
    return nullptr;
}

void KThread::Join()
{
    if (t_current == this || !joinable_)
        return;
    pthread_join(handle_, nullptr);
    joinable_ = false;
}

void KThread::Cancel()
{
    cancelRequested_.store(true);
    int running = Running;
    state_.compare_exchange_strong(running, CancelRequested);
    pthread_mutex_lock(&sleepMutex_);
    pthread_cond_broadcast(&sleepCondition_);
    pthread_mutex_unlock(&sleepMutex_);
}

void KThread::WaitForStop(int ms)
{
    const timespec deadline = MonotonicDeadline(ms);
    pthread_mutex_lock(&sleepMutex_);
    while (!cancelRequested_.load()) {
        if (pthread_cond_timedwait(&sleepCondition_, &sleepMutex_, &deadline) == ETIMEDOUT)
            break;
    }
    pthread_mutex_unlock(&sleepMutex_);
}

void KThread::MSleep(int ms)
{
    if (ms <= 0)
        return;
    if (t_current != nullptr) {
        t_current->WaitForStop(ms);
        return;
    }
    const timespec deadline = MonotonicDeadline(ms);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {}
}

void KThread::Yield() { sched_yield(); }

std::atomic<int> KThreadLibInitializer::instances_{0};

KThreadLibInitializer::KThreadLibInitializer() { instances_.fetch_add(1); }

KThreadLibInitializer::~KThreadLibInitializer() { instances_.fetch_sub(1); }

int KThreadLibInitializer::GetInstanceCount() { return instances_.load(); }
