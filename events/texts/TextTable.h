// TextTable: the built-in English text of every result code and message id.
//
// Ids run from 0 to 702 with gaps; an id without an entry has no built-in
// text. Texts are UTF-8 (the library's narrow form). Placeholders follow the
// printf rules of the callers ("%hs" a narrow text, "%s" a text, "%d" an int,
// "%f" a double); they are filled only through LanguageManager::FormatText.
#pragma once

#include <span>

struct TextTableEntry {
    int id;
    const char* text;
};

class TextTable {
public:
    // The built-in text of id, or null when the table holds none.
    static const char* Find(int id);
    // Every entry, in ascending id order.
    static std::span<const TextTableEntry> Entries();
};
