// Driving a modal dialog from inside its own event loop: a script of steps
// that runs every 50 ms on the toolkit's thread while the export under test
// runs the dialog. Each step answers true once it is done; the next step
// runs from the following tick on, also inside a nested modal loop that the
// step's last click opened. Before each step every widget is updated from
// its target, as the idle toolkit would. A script that does not finish within its
// time closes every modal window, so a test never hangs.
#pragma once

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
    int ticksLeft_ = 0;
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
