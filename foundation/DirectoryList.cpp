#include "foundation/DirectoryList.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <string>
#include <vector>

#include "foundation/ResultCode.h"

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

namespace {

// The folder part of a pattern (up to and with its last '/'), empty for none.
std::string FolderPart(const std::string& pattern)
{
    const std::size_t slash = pattern.rfind('/');
    return slash == std::string::npos ? std::string() : pattern.substr(0, slash + 1);
}

const char* NextOfDir(void* folder, int* error)
{
    errno = 0;
    const struct dirent* entry = readdir(static_cast<DIR*>(folder));
    if (entry == nullptr) {
        *error = errno;
        return nullptr;
    }
    return entry->d_name;
}

}  // namespace

int ListDirectory(const char* pattern, DirectoryList* list)
{
    if (list == nullptr)
        return 1;
    list->names = nullptr;
    list->count = 0;
    if (pattern == nullptr)
        return 1;
    const std::string prefix = FolderPart(pattern);
    DIR* dir = opendir(prefix.empty() ? "." : prefix.c_str());
    if (dir == nullptr)
        return 1;
    const int result = ListDirectoryEntries(pattern, &NextOfDir, dir, list);
    closedir(dir);
    return result;
}

int ListDirectoryEntries(const char* pattern, NextEntryName next, void* folder, DirectoryList* list)
{
    if (list == nullptr)
        return 1;
    list->names = nullptr;
    list->count = 0;
    if (pattern == nullptr)
        return 1;
    const std::string text(pattern);
    const std::string prefix = FolderPart(text);
    const KString wildcard(text.substr(prefix.size()).c_str());

    std::vector<std::string> found;
    bool matched = false;
    int error = 0;
    for (;;) {
        const char* name = next(folder, &error);
        if (name == nullptr)
            break;
        if (!MatchWildcard(wildcard, KString(name)))
            continue;
        matched = true;
        if (std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0)
            found.push_back(prefix + name);
    }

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
    if (error != 0)
        return Result::FileNotOpened;
    return matched ? 0 : 1;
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
