/*
 * Collects the names that naming passes give to nodes whose own name holds escaped bytes, and logs
 * one warning per node. Open reports form a stack through a thread-local pointer: Written passes a
 * name to the innermost report's Add, and Log reads what that report has gathered.
 */
#include "filesystems/tree/UndecodableNames.h"

#include <algorithm>
#include <cstring>

#include "foundation/ILogger.h"
#include "foundation/NameFilters.h"

namespace FileSys {

namespace {

thread_local UndecodableNames* t_report = nullptr;

}  // namespace

UndecodableNames::UndecodableNames() : outer_(t_report) { t_report = this; }

// Reports must end in the reverse order of their opening and on the same thread, or the pointer is
// left at a dead report.
UndecodableNames::~UndecodableNames() { t_report = outer_; }

void UndecodableNames::Written(const FSObject& node, const char* fileSystem, const KString& name)
{
    if (t_report != nullptr && ReplaceEscapedBytes(node.GetName()) != node.GetName())
        t_report->Add(node, fileSystem, name);
}

void UndecodableNames::Add(const FSObject& node, const char* fileSystem, const KString& name)
{
    // The size before the push is the place the new entry gets, and it stays valid because
    // entries_ only grows. The key is the node's address, so nodes must stay alive while the
    // report collects.
    const auto [at, added] = index_.emplace(&node, entries_.size());
    if (added)
        entries_.push_back({node.GetFullPath(), {}});
    auto& names = entries_[at->second].names;
    const auto same = std::find_if(names.begin(), names.end(),
                                   [&](const auto& known) { return std::strcmp(known.first, fileSystem) == 0; });
    if (same != names.end())
        same->second = name;
    else
        names.emplace_back(fileSystem, name);
}

void UndecodableNames::Log(ILogger& log) const
{
    for (const Entry& entry : entries_) {
        // Each name once, with the file systems that hold it.
        KString written;
        std::vector<bool> told(entry.names.size(), false);
        for (std::size_t i = 0; i < entry.names.size(); ++i) {
            if (told[i])
                continue;
            KString systems;
            // With "a" for Joliet, "A" for ISO 9660 and "a" for Rock Ridge, i = 0 joins the first
            // and third, i = 1 stands alone and i = 2 is skipped.
            for (std::size_t j = i; j < entry.names.size(); ++j) {
                if (told[j] || entry.names[j].second != entry.names[i].second)
                    continue;
                told[j] = true;
                systems += KString(systems.IsEmpty() ? "" : ", ") + entry.names[j].first;
            }
            written += KString(written.IsEmpty() ? "" : ", ") + "\"" + entry.names[i].second + "\" (" + systems + ")";
        }
        log.Log(LogLevel::Warning, "The name \"" + entry.path + "\" is not UTF-8 text: it is written as " + written);
    }
}

}  // namespace FileSys
