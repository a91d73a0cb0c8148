/*
 * Filters repeated log lines with two sets: BeginLayout turns the lines found so far into the set
 * to compare with, or starts from nothing for another job, and Log checks against it. BeginLayout
 * must supply an output before anything is logged.
 */
#include "projects/core/LayoutLog.h"

#include "events/sink/CallBacks.h"
#include "foundation/KException.h"

namespace Projects {

KString FailureCause(const KException& e, CallBacks* texts)
{
    if (!e.GetMessage().IsEmpty())
        return e.GetMessage();
    return texts != nullptr ? texts->ResultText(e.GetCode(), e.GetArgument())
                            : KString::FromFormat("result code %d", e.GetCode());
}

void LayoutLog::BeginLayout(ILogger* output, bool sameJob)
{
    output_ = output;
    before_.clear();
    if (sameJob)
        before_.swap(found_);
    found_.clear();
}

void LayoutLog::Log(int level, const KString& text)
{
    std::pair<int, std::u16string> line(level, text.View());
    if (before_.count(line) == 0)
        output_->Log(level, text);
    // Recorded even when left out, so the next layout of the job still finds it.
    found_.insert(std::move(line));
}

void LayoutLog::LogFormatV(int level, const char* format, va_list args)
{
    KString text;
    text.FormatV(format, args);
    Log(level, text);
}

}  // namespace Projects
