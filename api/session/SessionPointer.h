// The process-wide session: the one pointer every exported function reads,
// its start and end, and the temporary path (process state that outlives
// sessions). A session still alive when the library is unloaded is torn
// down then.
//
// The pointer is atomic, but Initialize and DeInitialize still must not run
// while other exported functions run on other threads.
#pragma once

#include "api/session/Quillon.h"
#include "foundation/KString.h"

namespace NewSDK {

// The session, or null.
Quillon* GetQuillon();

// The set-up of the dialogs' toolkit that Initialize runs before it makes a
// session (the toolkit keeps itself to once per process). The dialog layer
// installs it when the library is loaded; without dialogs there is none.
using ToolkitSetUp = void (*)();
void InstallToolkitSetUp(ToolkitSetUp setUp);

// Initialize's process-level steps: 1 when a session exists; else the
// toolkit set-up runs, and a new session is made and initialised, and
// dropped again on a non-zero result.
int StartSession(const KString& text, int interfaceMode, bool offerImageDevice,
                 Quillon::ProjectFactory projectFactory = nullptr);

// DeInitialize's process-level steps: 1 without a session or from any host
// callback (on any thread); 27 when a running job does not end (the session
// stays); else the session is torn down and freed and its result returned.
int EndSession();

// The temporary path; guarded, so the exports need no session lock.
void SetTemporaryPath(const KString& path);
KString GetTemporaryPath();

}  // namespace NewSDK
