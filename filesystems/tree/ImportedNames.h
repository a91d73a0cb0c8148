// ImportedNames: the names of one directory read from a disc, made unique
// before the nodes are added. A clash gets "New_" + name, the next "New2_" +
// name, "New3_" + name, and so on, counted per name, so each name takes time
// independent of how many came before (a directory of a million identical
// names is read in linear time, and none is lost to the tree's "New_" chain).
//
// Names are compared exactly, as the tree compares them: names that differ
// only in case stay as the disc has them (as Linux readers show them).
#pragma once

#include <map>
#include <set>

#include "foundation/KString.h"

namespace FileSys {

class ImportedNames {
public:
    // maxPrefixed: a prefixed name must stay shorter than this (the tree's
    // limit for its directory, Directory::kMaxPathForNewName minus the
    // length of the directory's full path).
    explicit ImportedNames(int maxPrefixed);

    // Makes name unique among the names taken so far and takes it; false,
    // with nothing taken and name unchanged, when it clashes and a prefixed
    // name would reach the limit.
    bool Take(KString& name);

private:
    struct Less {
        bool operator()(const KString& a, const KString& b) const { return a.View() < b.View(); }
    };

    int maxPrefixed_;
    std::set<KString, Less> taken_;
    std::map<KString, unsigned, Less> clashes_;
};

}  // namespace FileSys
