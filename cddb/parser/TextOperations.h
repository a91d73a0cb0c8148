// Text operations of the CD database client on answers and xmcd entries.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/KString.h"

// Splits text into lines. An empty text gives no line. A line ends at the
// first CR or LF; after it the one break character, then any LFs, then any
// CRs are dropped. So a CR LF pair is one break, and a, CR LF CR LF, b gives
// a, an empty line and b. Text after the last break is the last line.
void SplitLines(const KString& text, std::vector<KString>* lines);

// Removes blanks, then TABs at the start, then blanks, then TABs at the end.
KString TrimBlanks(const KString& text);

// Turns the xmcd escapes into characters: backslash backslash into one
// backslash, backslash n into LF, backslash t into TAB (an escaped backslash
// followed by n stays a backslash and an n). Returns how many escapes it
// found.
int DecodeEscapes(KString& text);

// Splits "artist / title" at the first " / ": true when it was found. Without
// it the whole text is the title and the artist is empty.
bool SplitArtistTitle(const KString& text, KString* title, KString* artist);

// Appends a blank and value when target is not empty, else sets target to
// value.
void AppendWithBlank(KString& target, const KString& value);

// Reads a decimal int32 at the start of text as "%d" does (white space and a
// sign first, anything after the digits ignored): false when there is no
// digit or the number does not fit.
bool ReadDecimal(const KString& text, std::int32_t* value);

// Whether text starts with prefix, case and all.
bool StartsWith(const KString& text, const char* prefix);
