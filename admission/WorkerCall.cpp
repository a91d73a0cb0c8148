#include "admission/WorkerCall.h"

#include <exception>
#include <thread>

using namespace FX;

FXDEFMAP(WorkerCall)
WorkerCallMap[] = {
        FXMAPFUNC(SEL_IO_READ, WorkerCall::ID_DONE, WorkerCall::onDone),
};

FXIMPLEMENT(WorkerCall, FXObject, WorkerCallMap, ARRAYNUMBER(WorkerCallMap))

void WorkerCall::Run(FXApp* app, const std::function<void()>& work)
{
    WorkerCall call;
    // The worker's signal arrives as SEL_IO_READ on the user-interface
    // thread, which ends the event loop below there.
    FXGUISignal done(app, &call, ID_DONE);
    std::exception_ptr failure;
    std::thread worker([&] {
        try {
            work();
        } catch (...) {
            failure = std::current_exception();
        }
        done.signal();
    });
    app->runUntil(call.m_done);
    worker.join();
    if (failure)
        std::rethrow_exception(failure);
}

long WorkerCall::onDone(FXObject*, FXSelector, void*)
{
    m_done = 1;
    return 1;
}
