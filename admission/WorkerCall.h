// WorkerCall: runs a piece of work on a worker thread while the calling
// user-interface thread goes on dispatching the toolkit's events, so that
// windows such as the progress window keep drawing and animating while the
// work blocks. Returns when the work has ended (the thread is joined); an
// exception of the work is thrown again on the calling thread.
//
// The work must not touch widgets; it hands its results back through what it
// captures, which the caller reads after Run returns.
#pragma once

#include <functional>
#include <fx.h>

class WorkerCall : public FX::FXObject {
    FXDECLARE(WorkerCall)
public:
    enum { ID_DONE = 1 };

    static void Run(FX::FXApp* app, const std::function<void()>& work);

    long onDone(FX::FXObject*, FX::FXSelector, void*);

protected:
    WorkerCall() = default;

private:
    FX::FXuint m_done = 0;  // set on the user-interface thread only
};
