// Driving a modal dialog from inside its own event loop: a script of steps
// that the toolkit's thread polls every 50 ms while the export under test
// runs the dialog. Each step is a condition and an action: it answers false
// while the dialog is not yet in the state it waits for (and does nothing),
// true once it acted. The next step is polled from the following tick on,
// also inside a nested modal loop that the step's last click opened. Before
// each step every widget is updated from its target, as the idle toolkit
// would. Nothing waits for a time to pass: a script that has not finished
// by its deadline fails the test and closes every modal window, so a test
// never hangs.
#pragma once

#include <chrono>
#include <functional>
#include <fx.h>
#include <string>
#include <vector>

namespace dialogtest {

class DialogScript : public FX::FXObject {
    FXDECLARE(DialogScript)
public:
    enum { ID_TICK = 1 };
    using Step = std::function<bool(FX::FXWindow* modal)>;

    DialogScript(FX::FXApp* app, std::vector<Step> steps, int timeoutMs = 60000);
    ~DialogScript() override;

    // Every step ran.
    bool Finished() const { return next_ == steps_.size(); }
    // The step that was running when time ran out; empty when none.
    const std::string& TimedOut() const { return timedOut_; }

    long onTick(FX::FXObject*, FX::FXSelector, void*);

protected:
    DialogScript() = default;

private:
    FX::FXApp* app_ = nullptr;
    std::vector<Step> steps_;
    std::size_t next_ = 0;
    std::chrono::steady_clock::time_point deadline_;
    std::string timedOut_;
};

// Sends a command message to a widget's target as a click would.
void Click(FX::FXObject* target, FX::FXuint id, void* data = nullptr);

// The modal window when it is a shown T, else null.
template <typename T>
T* ModalAs(FX::FXWindow* modal)
{
    T* window = dynamic_cast<T*>(modal);
    return window != nullptr && window->shown() ? window : nullptr;
}

}  // namespace dialogtest
