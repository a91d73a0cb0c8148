// Folder listings by Windows-style wildcard patterns over local paths.
#pragma once

#include "foundation/KString.h"

// The names found by ListDirectory: heap strings in their local form, each the
// pattern's folder part followed by the entry's name. Freed by FreeDirectoryList.
struct DirectoryList {
    char** names = nullptr;
    int count = 0;
};

// Windows wildcard match, blind to case: '*' matches any run of characters,
// '?' exactly one, every other character itself. A pattern ending in ".*" also
// matches names without that extension, so "*.*" matches every name.
bool MatchWildcard(const KString& pattern, const KString& name);

// Lists the entries of the folder of pattern (the part up to its last '/', the
// current folder when it has none) whose names match the last component. "."
// and ".." count as matches but are never stored. The names are sorted blind
// to case. Answers 0 when something matched, Result::NotAllowed (1) when
// nothing matched or the folder cannot be opened, Result::FileNotOpened (16)
// when reading the folder failed partway (the names gathered before the error
// stay in list and must be freed). The two int arguments are not used.
int ListDirectory(const char* pattern, int, int, DirectoryList* list);
int ListDirectory(const char* pattern, DirectoryList* list);

// The next entry name of an open folder, nullptr at its end; *error is set to
// the errno of a read that failed (and left 0 at the end).
using NextEntryName = const char* (*)(void* folder, int* error);
// ListDirectory over the entries next(folder) gives: the folder part of
// pattern is only put before each name.
int ListDirectoryEntries(const char* pattern, NextEntryName next, void* folder, DirectoryList* list);

// Frees every name and the array; the list is empty afterwards.
void FreeDirectoryList(DirectoryList* list);

// True when ListDirectory of path succeeds. With addWildcard the trailing run
// of '/' is removed and "/*" appended first, so that the folder's entries are
// listed; without it the path itself is looked up in its folder.
bool IsDirectoryListable(KString path, bool addWildcard);
