/*
 * Lists folder entries that match a wildcard, and tests single names against one. ListDirectory
 * opens the folder and passes its handle with NextOfDir to ListDirectoryEntries, which filters,
 * sorts and copies the names and works with any other source of names too. Matching is done on
 * upper-cased text, and the same upper-cased name serves as the sort key. The caller owns the
 * resulting list and releases it with FreeDirectoryList, also after a failure.
 */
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
    // Where the last '*' stood and where the text it covers ends; npos means there is nothing to
    // go back to.
    std::size_t starP = std::u16string_view::npos, starN = 0;
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == u'?' || pattern[p] == name[n])) {
            ++p;
            ++n;
        } else if (p < pattern.size() && pattern[p] == u'*') {
            starP = p++;
            starN = n;
        } else if (starP != std::u16string_view::npos) {
            // Lets the '*' take one more unit and retries what follows it. With "*AB" and "AAB", B
            // fails against the second A, so the match resumes at A with n = 1 and succeeds.
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    // The name is used up, so only '*' may remain, each matching nothing.
    while (p < pattern.size() && pattern[p] == u'*')
        ++p;
    return p == pattern.size();
}

// Wildcard match of an upper-case pattern against an upper-case name.
bool MatchUpper(std::u16string_view pattern, std::u16string_view name)
{
    if (MatchUnits(pattern, name))
        return true;
    // "A*.*" fails on "ABC" for want of a dot, then matches as "A*".
    return pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == u".*" &&
           MatchUnits(pattern.substr(0, pattern.size() - 2), name);
}

// A listed entry: its path and its name in upper case, the sort key made
// once. All entries of a listing share the folder part, so the names alone
// decide their order: blind to case (KString::CompareNoCase compares upper
// cased units), then exact.
struct ListedName {
    std::u16string key;
    std::string path;

    bool operator<(const ListedName& other) const
    {
        return key != other.key ? key < other.key : path < other.path;
    }
};

}  // namespace

bool MatchWildcard(const KString& pattern, const KString& name)
{
    return MatchUpper(pattern.ToUpper().View(), name.ToUpper().View());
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
    // readdir returns null both at the end and on failure, and sets errno only on failure, so an
    // older value must be cleared first.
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
    // Reset before the other checks, so the list can be freed after any later return. Names still
    // in it are overwritten, not freed.
    list->names = nullptr;
    list->count = 0;
    if (pattern == nullptr)
        return 1;
    const std::string prefix = FolderPart(pattern);
    // opendir needs "." for the current folder, but the stored names get no such prefix.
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
    // Empty when the pattern ends in '/', which then matches no entry name.
    const KString wildcard = KString(text.substr(prefix.size()).c_str()).ToUpper();

    std::vector<ListedName> found;
    bool matched = false;
    int error = 0;
    for (;;) {
        const char* name = next(folder, &error);
        if (name == nullptr)
            break;
        const KString upper = KString(name).ToUpper();
        if (!MatchUpper(wildcard.View(), upper.View()))
            continue;
        matched = true;
        // Both values are copies, since the next readdir may overwrite name. With "*", an
        // otherwise empty folder still matches through "." and gives 0 with count 0.
        if (std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0)
            found.push_back(ListedName{std::u16string(upper.View()), prefix + name});
    }

    std::sort(found.begin(), found.end());
    if (!found.empty()) {
        list->names = static_cast<char**>(std::calloc(found.size(), sizeof(char*)));
        if (list->names == nullptr)
            return 1;
        for (const ListedName& name : found) {
            char* copy = strdup(name.path.c_str());
            if (copy == nullptr)
                return 1;
            // The count rises only with a stored copy, so if strdup fails, FreeDirectoryList frees
            // exactly the names made so far.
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
    // Needed whatever the result, as a failed listing may still hold names.
    FreeDirectoryList(&list);
    return result == 0;
}
