// Helpers for backslash-separated paths inside a project (disc paths): the
// names a disc will hold, at most 259 UTF-16 units. Local file-system paths
// have their own helpers in foundation/LocalPath.h.
#pragma once

#include "foundation/KString.h"

// Disc paths are shorter than this many UTF-16 units.
constexpr int kMaxDiscPath = 260;

// Appends a backslash to a non-empty path that does not end in one.
void AddTrailingBackslash(KString& path);

// False when the text has 260 units or more or holds one of / * " ? < > |;
// with nameOnly also when it holds a backslash or a colon.
bool IsValidPathName(const KString& path, bool nameOnly);

// Splits after the last backslash: folder keeps the backslash, name is the
// rest. Without a backslash the folder is empty and the name the whole path.
void SplitPath(const KString& path, KString& folder, KString& name);

// The path up to and including its last backslash; empty when it has none.
KString GetDirectoryPart(const KString& path);

// The last folder of a path, "\b\" for "\a\b\file"; "a\" for "a\file"; a single
// backslash for a path without one.
KString GetLastFolderName(KString path);
