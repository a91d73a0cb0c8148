// The process-wide session: the one pointer every exported function reads,
// its start and end, and the temporary path (process state that outlives
// sessions). A session still alive when the process exits (the exit handler
// that the first session's start makes in each process) or the library is
// unloaded is torn down then; from the exit handler on, no host callback is
// called. An exit while DeInitialize tears the session down on another
// thread ends the session's job, as when it tears the session down itself,
// and waits for that DeInitialize (each within the session's job-end wait).
//
// A child forked while a session exists has no session: the copy it got
// belongs to threads it does not have and to locks they may have held, so
// it is never touched there (every hold finds none, StartSession and
// EndSession answer Result::NotAllowed (1), the exit tears nothing down).
// Each of them asks InForkedCopy before anything else, as every exported
// function does before it allocates, converts a text, takes a lock or
// logs: their answers in such a child are async-signal-safe (POSIX allows
// it no other calls until it execs).
//
// Every exported function holds the session for its whole run (SessionHold),
// so that DeInitialize on another thread never frees it under the function:
// DeInitialize refuses new holds first, then waits until the holds given out
// have been given back, and only then tears the session down. A dialog holds
// the session for as long as it is shown, which only its user ends: while one
// is shown DeInitialize answers Result::NotAllowedWhileBurning (27) instead of
// waiting.
//
// Calls from inside a host callback are not counted, and reach the session
// also while it is being torn down: what runs the callback (the event
// thread, a job, the analysis of an MPEG file, a function still running on
// the same thread) ends before the session is freed.
#pragma once

#include "api/session/Quillon.h"
#include "foundation/KString.h"
#include "foundation/NonCopyableMix.h"

namespace NewSDK {

// Whether this process is a child forked while a session existed (the
// fork handler marks it): one lock-free load, async-signal-safe.
bool InForkedCopy();

// The session, or null (also while it is being started, and in a forked
// copy); for tests and for the functions that only ask whether there is one.
Quillon* GetQuillon();

// The session held for the run of one exported function.
class SessionHold : public NonCopyableMix {
public:
    enum class Kind {
        Call,    // ends by itself: DeInitialize waits for it
        Dialog,  // waits for its user: DeInitialize answers Result::NotAllowedWhileBurning (27) meanwhile
    };

    explicit SessionHold(Kind kind = Kind::Call);
    ~SessionHold();

    // Null when there is no session, or it is being torn down (for a dialog,
    // or outside a host callback).
    Quillon* Get() const { return session_; }

private:
    Quillon* session_ = nullptr;
    Kind kind_;
    bool counted_ = false;
};

// The set-up of the dialogs' toolkit that Initialize runs before it makes a
// session (the toolkit keeps itself to once per process). The dialog layer
// installs it when the library is loaded; without dialogs there is none.
using ToolkitSetUp = void (*)();
void InstallToolkitSetUp(ToolkitSetUp setUp);

// Initialize's process-level steps: Result::NotAllowed (1) when a session
// exists (or is being started or torn down, or was kept at the exit, or this
// is a child forked while one existed); else the toolkit set-up runs, and
// a new session is made and initialised, and dropped again on a non-zero
// result. Exported functions reach it only once it is initialised.
int StartSession(const KString& text, int interfaceMode, bool offerImageDevice,
                 Quillon::ProjectFactory projectFactory = nullptr);

// DeInitialize's process-level steps: Result::NotAllowed (1) without a
// session, while another DeInitialize runs, or from any host callback (on any
// thread); Result::NotAllowedWhileBurning (27) while a dialog is shown.
// Otherwise new calls answer Result::NotAllowed (1) from here on, the
// functions running on other threads are waited for, and the session is torn
// down and freed, its result returned; Result::NotAllowedWhileBurning (27)
// when a running job does not end (the session then stays and takes calls
// again, unless the process exits meanwhile: it is kept then). An exit that
// comes meanwhile ends the job itself; the session is freed once it has.
int EndSession();

// The temporary path; guarded, so the exports need no session lock.
void SetTemporaryPath(const KString& path);
KString GetTemporaryPath();

}  // namespace NewSDK
