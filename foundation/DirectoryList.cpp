#include "foundation/DirectoryList.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <string>
#include <vector>

namespace {

bool MatchUnits(std::u16string_view pattern, std::u16string_view name)
{
    // Iterative match with backtracking to the last '*'.
    std::size_t p = 0, n = 0;
    std::size_t starP = std::u16string_view::npos, starN = 0;
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == u'?' || pattern[p] == name[n])) {
            ++p;
            ++n;
        } else if (p < pattern.size() && pattern[p] == u'*') {
            starP = p++;
            starN = n;
        } else if (starP != std::u16string_view::npos) {
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == u'*')
        ++p;
    return p == pattern.size();
}

bool NameLess(const std::string& a, const std::string& b)
{
    int order = KString(a.c_str()).CompareNoCase(KString(b.c_str()));
    return order != 0 ? order < 0 : a < b;
}

}  // namespace

bool MatchWildcard(const KString& pattern, const KString& name)
{
    KString p = pattern.ToUpper();
    KString n = name.ToUpper();
    if (MatchUnits(p.View(), n.View()))
        return true;
    std::u16string_view pv = p.View();
    return pv.size() >= 2 && pv.substr(pv.size() - 2) == u".*" && MatchUnits(pv.substr(0, pv.size() - 2), n.View());
}

int ListDirectory(const char* pattern, int, int, DirectoryList* list) { return ListDirectory(pattern, list); }

int ListDirectory(const char* pattern, DirectoryList* list)
{
    if (list == nullptr)
        return 1;
    list->names = nullptr;
    list->count = 0;
    if (pattern == nullptr)
        return 1;
    std::string text(pattern);
    std::size_t slash = text.rfind('/');
    std::string prefix = slash == std::string::npos ? std::string() : text.substr(0, slash + 1);
    KString wildcard(text.substr(prefix.size()).c_str());
    DIR* dir = opendir(prefix.empty() ? "." : prefix.c_str());
    if (dir == nullptr)
        return 1;

    std::vector<std::string> found;
    bool matched = false;
    bool failed = false;
    for (;;) {
        errno = 0;
        struct dirent* entry = readdir(dir);
        if (entry == nullptr) {
            failed = errno != 0;
            break;
        }
        if (!MatchWildcard(wildcard, KString(entry->d_name)))
            continue;
        matched = true;
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            found.push_back(prefix + entry->d_name);
    }
    closedir(dir);

    std::sort(found.begin(), found.end(), NameLess);
    if (!found.empty()) {
        list->names = static_cast<char**>(std::calloc(found.size(), sizeof(char*)));
        if (list->names == nullptr)
            return 1;
        for (const std::string& name : found) {
            char* copy = strdup(name.c_str());
            if (copy == nullptr)
                return 1;
            list->names[list->count++] = copy;
        }
    }
    return (matched && !failed) ? 0 : 1;
}

void FreeDirectoryList(DirectoryList* list)
{
    if (list == nullptr)
        return;
    for (int i = 0; i < list->count; ++i)
        std::free(list->names[i]);
    std::free(list->names);
    list->names = nullptr;
    list->count = 0;
}

bool IsDirectoryListable(KString path, bool addWildcard)
{
    if (addWildcard) {
        path.TrimRight(u'/');
        path += u"/*";
    }
    DirectoryList list;
    int result = ListDirectory(path.ToAnsi().c_str(), &list);
    FreeDirectoryList(&list);
    return result == 0;
}
