/*
 * Turns a whole read answer into a disc entry: its lines pass through the reader chain into a
 * draft, which is finished once at the end.
 */
#include "cddb/parser/EntryParser.h"

#include <vector>

#include "cddb/parser/EntryReaders.h"
#include "cddb/parser/TextOperations.h"

bool ParseEntry(const KString& answer, DiscEntry* entry)
{
    const std::vector<std::unique_ptr<Readers::ISimpleReader>> readers = MakeEntryReaders();
    std::vector<KString> lines;
    SplitLines(answer, &lines);
    if (!lines.empty())
        lines.back() = KString("");  // the closing "."
    Readers::EntryDraft draft;
    // No increment here: the reader that takes a line moves current.
    for (auto current = lines.cbegin(); current != lines.cend();) {
        for (const auto& reader : readers) {
            if (reader->Read(current, lines.cend(), draft))
                break;
        }
    }
    draft.Finish();
    *entry = std::move(draft.entry);
    return true;
}
