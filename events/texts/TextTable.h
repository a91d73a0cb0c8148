// TextTable: the built-in English text of every result code and message id.
//
// Ids run from 0 to 702 with gaps; an id without an entry has no built-in
// text. Texts are UTF-8 (the library's narrow form). Placeholders follow the
// printf rules of the callers ("%hs" a narrow text, "%s" a text, "%d" an int,
// "%f" a double); they are filled only through LanguageManager::FormatText.
// A text with placeholders has a whole form beside it: the sentence without
// them, which the events, the log and the dialogs show where no value is
// known to fill them. GetText answers the text itself, placeholders and all.
#pragma once

#include <span>

struct TextTableEntry {
    int id;
    const char* text;
    // The sentence without the text's placeholders; null for a text that
    // has none.
    const char* whole = nullptr;
};

class TextTable {
public:
    // The built-in text of id, or null when the table holds none.
    static const char* Find(int id);
    // The built-in text of id whole (its whole form, or the text itself when
    // it has no placeholders), or null when the table holds none.
    static const char* FindWhole(int id);
    // Every entry, in ascending id order.
    static std::span<const TextTableEntry> Entries();
};
