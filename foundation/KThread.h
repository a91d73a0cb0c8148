// Threads over POSIX threads.
//
// A KThread subclass supplies Run, the thread body. Threads are stopped
// cooperatively: Cancel sets a stop flag that Run polls with IsCancelRequested
// and wakes a KThread::MSleep of that thread; nothing is cancelled by force.
// Owners stop their threads and Join them before freeing what the threads use.
//
// Lifetime: a KThread must outlive its thread unless auto-delete is set, in
// which case the thread deletes the object when Run returns and nobody else
// may touch the object after Start. A subclass whose Run uses its own members
// must stop and Join in its own destructor; the base destructor only checks
// (debug builds) that the thread has ended and reaps a joinable thread.
//
// Every KThread runs with SIGXFSZ blocked (FileSizeSignalBlock): a write
// past the file size limit fails with EFBIG there instead of ending the
// process.
//
// Priorities are best effort: the time-sharing policy of Linux has no static
// priorities and threads inherit the scheduling of their creator, so the
// policy and priority of a KThreadAttr never make Start fail.
#pragma once

#include <atomic>
#include <pthread.h>

#include "foundation/NonCopyableMix.h"

class KThreadAttr : public NonCopyableMix {
public:
    KThreadAttr();
    ~KThreadAttr();

    void SetDetachState(int state);    // 0 joinable, 1 detached
    void SetSchedPolicy(int policy);   // 0: the time-sharing policy
    void SetSchedParam(int priority);  // clamped into the policy's range

    const pthread_attr_t* Get() const { return &attributes_; }
    bool IsDetached() const;

private:
    pthread_attr_t attributes_;
    int policy_ = SCHED_OTHER;
};

class KThread {
public:
    enum State : int { NotRunning = 0, Running = 1, CancelRequested = 2 };

    KThread();
    virtual ~KThread();
    KThread(const KThread&) = delete;
    KThread& operator=(const KThread&) = delete;

    // The thread body.
    virtual void Run() = 0;

    // Starts the thread with the attributes (null: defaults); false when the
    // thread cannot be created or is still running. Clears a stop request of
    // an earlier run and reaps an earlier run that was not joined.
    bool Start(KThreadAttr* attributes = nullptr);
    // Waits for the end of the thread. Returns at once for a thread that was
    // never started, was started detached, was joined already, or when called
    // from the thread itself.
    void Join();
    // Asks the thread to stop: sets the stop flag (state 2 while it runs) and
    // wakes an MSleep of the thread.
    void Cancel();
    bool IsCancelRequested() const { return cancelRequested_.load(); }

    int GetState() const { return state_.load(); }
    void SetAutoDelete(bool autoDelete) { autoDelete_.store(autoDelete); }
    bool GetAutoDelete() const { return autoDelete_.load(); }

    // Sleeps ms milliseconds. On a KThread's own thread the sleep ends early
    // when that thread is asked to stop.
    static void MSleep(int ms);
    // Gives up the rest of the time slice.
    static void Yield();

private:
    static void* StartRoutine(void* argument);
    void WaitForStop(int ms);

    std::atomic<bool> autoDelete_{false};
    std::atomic<int> state_{NotRunning};
    std::atomic<bool> cancelRequested_{false};
    pthread_t handle_{};
    bool joinable_ = false;    // a joinable thread not yet joined (owner side only)
    bool detachSelf_ = false;  // auto-delete thread created joinable
    pthread_mutex_t sleepMutex_;
    pthread_cond_t sleepCondition_;  // monotonic clock
};

// Base of the session object. A process-wide count of live instances; the
// POSIX threads library needs no attaching, so nothing else happens.
class KThreadLibInitializer {
public:
    KThreadLibInitializer();
    ~KThreadLibInitializer();

    static int GetInstanceCount();

private:
    static std::atomic<int> instances_;
};
