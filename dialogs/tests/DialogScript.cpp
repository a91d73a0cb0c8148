#include "DialogScript.h"

#include <gtest/gtest.h>

using namespace FX;

namespace dialogtest {

namespace {

constexpr FXuint kTickMs = 50;

}  // namespace

FXDEFMAP(DialogScript)
DialogScriptMap[] = {
        FXMAPFUNC(SEL_TIMEOUT, DialogScript::ID_TICK, DialogScript::onTick),
};

FXIMPLEMENT(DialogScript, FXObject, DialogScriptMap, ARRAYNUMBER(DialogScriptMap))

DialogScript::DialogScript(FXApp* app, std::vector<Step> steps, int timeoutMs)
    : app_(app), steps_(std::move(steps)),
      deadline_(std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs))
{
    app_->addTimeout(this, ID_TICK, kTickMs);
}

DialogScript::~DialogScript() { app_->removeTimeout(this, ID_TICK); }

long DialogScript::onTick(FXObject*, FXSelector, void*)
{
    if (Finished())
        return 1;
    if (std::chrono::steady_clock::now() >= deadline_) {
        if (timedOut_.empty()) {
            timedOut_ = "step " + std::to_string(next_ + 1);
            ADD_FAILURE() << "dialog script timed out in " << timedOut_;
        }
        // Close the modal windows one after another until the export returns.
        if (FXWindow* modal = app_->getModalWindow())
            app_->stopModal(modal, 0);
        app_->addTimeout(this, ID_TICK, kTickMs);
        return 1;
    }
    // Armed first: a step's click may open a nested modal loop, in which
    // the following steps run.
    app_->addTimeout(this, ID_TICK, kTickMs);
    // Widgets bound to data targets show their values after the toolkit's
    // update pass, which runs only when the loop is idle: under load a tick
    // may come first. Run the pass now, so a step reads what the user sees.
    app_->forceRefresh();
    const std::size_t index = next_++;
    if (!steps_[index](app_->getModalWindow()) && next_ == index + 1)
        next_ = index;
    return 1;
}

void Click(FXObject* target, FXuint id, void* data) { target->handle(nullptr, FXSEL(SEL_COMMAND, id), data); }

}  // namespace dialogtest
