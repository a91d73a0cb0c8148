/*
 * Links each thread's stop scopes into a stack through outer_; queries test only its top.
 */
#include "StopCheck.h"

namespace QlnPlayer {

namespace {

thread_local StopScope* innermost = nullptr;

}  // namespace

StopScope::StopScope(int (*stop)(void* context), void* context) : stop_(stop), context_(context), outer_(innermost)
{
    innermost = this;
}

StopScope::StopScope(const std::atomic<bool>& flag) : flag_(&flag), outer_(innermost) { innermost = this; }

// Scopes must end on their own thread, last opened first, or innermost would dangle.
StopScope::~StopScope() { innermost = outer_; }

bool StopScope::StopRequested()
{
    StopScope* scope = innermost;
    if (scope == nullptr)
        return false;
    // A latched stop skips the test, so lowering the flag later changes nothing.
    if (!scope->stopped_)
        scope->stopped_ = (scope->flag_ != nullptr && scope->flag_->load()) ||
                          (scope->stop_ != nullptr && scope->stop_(scope->context_) != 0);
    return scope->stopped_;
}

}  // namespace QlnPlayer
