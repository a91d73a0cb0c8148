// ChainedEvent: a dialog's take-over of one host callback of the event sink.
// Install saves the host's pair and registers a trampoline in its place; the
// trampoline calls the host's saved callback first (so the host keeps being
// told while the dialog is open) and then the dialog's handler. Restore
// gives the host its pair back; the sink's setter waits for a trampoline
// call still running on another thread, so the dialog may go afterwards.
#pragma once

#include "events/sink/CallBacks.h"

namespace Dialogs {

template <typename Target, typename... Args>
class ChainedEvent {
public:
    using Function = void (*)(Args..., void*);
    using Getter = Function (CallBacks::*)(void**);
    using Setter = void (CallBacks::*)(Function, void*);

    template <void (Target::*Handler)(Args...)>
    void Install(CallBacks* sink, Getter get, Setter set, Target* target)
    {
        saved_ = (sink->*get)(&savedData_);
        target_ = target;
        (sink->*set)(&Call<Handler>, this);
    }

    void Restore(CallBacks* sink, Setter set)
    {
        (sink->*set)(saved_, savedData_);
        saved_ = nullptr;
        savedData_ = nullptr;
    }

private:
    template <void (Target::*Handler)(Args...)>
    static void Call(Args... args, void* self)
    {
        auto* chain = static_cast<ChainedEvent*>(self);
        if (chain->saved_ != nullptr)
            chain->saved_(args..., chain->savedData_);
        (chain->target_->*Handler)(args...);
    }

    Function saved_ = nullptr;
    void* savedData_ = nullptr;
    Target* target_ = nullptr;
};

}  // namespace Dialogs
