/*
 * Makes a clashing name unique by trying prefixes with a rising count until the set of taken names
 * accepts one.
 */
#include "filesystems/tree/ImportedNames.h"

#include <string>

namespace FileSys {

ImportedNames::ImportedNames(int maxPrefixed) : maxPrefixed_(maxPrefixed) {}

bool ImportedNames::Take(KString& name)
{
    if (taken_.insert(name).second)
        return true;
    if (name.GetLength() >= maxPrefixed_)
        return false;
    unsigned& count = clashes_[name];
    // A candidate can itself be taken: after "a" and "New_a", a second "a" reaches count 2 and
    // becomes "New2_a".
    for (;;) {
        ++count;
        const std::string prefix = count == 1 ? std::string("New_") : "New" + std::to_string(count) + "_";
        KString candidate = KString(prefix.c_str()) + name;
        if (taken_.insert(candidate).second) {
            name = std::move(candidate);
            return true;
        }
    }
}

}  // namespace FileSys
