#include "filesystems/tree/ImportedNames.h"

#include <string>

namespace FileSys {

bool ImportedNames::Less::operator()(const KString& a, const KString& b) const
{
    if (match == Match::kIgnoreCase)
        return a.CompareNoCase(b) < 0;
    return a.View() < b.View();
}

ImportedNames::ImportedNames(Match match, int maxPrefixed)
    : maxPrefixed_(maxPrefixed), taken_(Less{match}), clashes_(Less{match})
{
}

bool ImportedNames::Take(KString& name)
{
    if (taken_.insert(name).second)
        return true;
    if (name.GetLength() >= maxPrefixed_)
        return false;
    unsigned& count = clashes_[name];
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
