// LayoutLog: what a project's layouts write into the log, each fact once per
// job.
//
// A host lays a project out more than once for one burn (Prepare, then
// GetImageSize for the size it reports, or Prepare again), and every layout
// of the same content finds the same facts: the warnings of what the disc
// will hold and the causes of its refusals. A layout of the same job leaves
// out the lines that the layout before it logged or left out, and passes
// on the others: a fact is said again only when the layout before said
// something else (a setting changed it, and changed it back). A layout of
// another job (the project changed, or a burn of the layout started) passes
// every line on. Blocks, dumps and the level are passed on as they are.
#pragma once

#include <cstdarg>
#include <set>
#include <string>
#include <utility>

#include "foundation/ILogger.h"

class CallBacks;
class KException;

namespace Projects {

// The cause of a failure that threw e, for its log line ("Error: the ISO
// 9660 layout failed: <cause>"): e's message, which names the node where
// there is one (the folder nested too deep, the file too large); where the
// message is empty, the text of e's code with its argument filled in (texts:
// the session's, or null for none, which gives the code's number).
KString FailureCause(const KException& e, CallBacks* texts);

class LayoutLog : public ILogger {
public:
    // A layout begins, its lines going to output (not owned); sameJob: the
    // layout before it was one of the same job.
    void BeginLayout(ILogger* output, bool sameJob);

    using ILogger::BeginBlock;
    using ILogger::EndBlock;
    using ILogger::HexDump;
    using ILogger::Log;
    using ILogger::LogFormatV;

    void Clear() override { output_->Clear(); }
    int SaveToFile(const KString& path) override { return output_->SaveToFile(path); }
    void BeginBlock(int level, const KString& text) override { output_->BeginBlock(level, text); }
    void EndBlock(int level) override { output_->EndBlock(level); }
    // Passed on unless the layout before found the same line at the same
    // level.
    void Log(int level, const KString& text) override;
    void LogFormatV(int level, const char* format, va_list args) override __attribute__((format(printf, 3, 0)));
    void HexDump(int level, const KString& title, const std::uint8_t* data, unsigned length) override
    {
        output_->HexDump(level, title, data, length);
    }
    int GetLevel() const override { return output_->GetLevel(); }
    void SetLevel(int level) override { output_->SetLevel(level); }

private:
    using Lines = std::set<std::pair<int, std::u16string>>;

    ILogger* output_ = nullptr;
    Lines before_;  // what the layout before found
    Lines found_;   // what this layout found
};

}  // namespace Projects
