// UndecodableNames: what a layout writes for the entries whose own name is
// no UTF-8 text (a local name whose bytes the tree keeps as they are:
// NameFilters.h), so that the warning of each names what the disc holds: the
// name each file system gives it after its character rules and the
// uniqueness rules of its directory ("caf_.txt" and "caf_0.txt" where two
// such names both become "caf_.txt").
//
// A layout opens a report on its thread; the naming passes of the file
// systems (ISO 9660, Joliet, Rock Ridge, UDF) tell it every name they give
// (Written), and it keeps those of such entries. Without a report open on
// the thread, Written does nothing. Reports nest; the innermost one counts.
#pragma once

#include <cstddef>
#include <unordered_map>
#include <vector>

#include "filesystems/tree/FSObject.h"
#include "foundation/KString.h"
#include "foundation/NonCopyableMix.h"

class ILogger;

namespace FileSys {

class UndecodableNames : public NonCopyableMix {
public:
    UndecodableNames();
    ~UndecodableNames();

    // A naming pass gave node the name in the file system ("Joliet"); a
    // later name of the same file system replaces an earlier one.
    static void Written(const FSObject& node, const char* fileSystem, const KString& name);

    // A warning for each such entry, in the order they were first named,
    // with each name written and the file systems that hold it:
    //   The name "\docs\caf\xE9.txt" is not UTF-8 text: it is written as
    //   "caf_0.txt" (Joliet, Rock Ridge), "CAF_0.TXT;1" (ISO 9660)
    void Log(ILogger& log) const;

private:
    // An entry: its path in the project (whose bytes the log shows as
    // "\xE9": LogLineText) and the names written, by file system in the
    // order met.
    struct Entry {
        KString path;
        std::vector<std::pair<const char*, KString>> names;
    };

    void Add(const FSObject& node, const char* fileSystem, const KString& name);

    std::vector<Entry> entries_;
    std::unordered_map<const FSObject*, std::size_t> index_;
    UndecodableNames* outer_;
};

}  // namespace FileSys
