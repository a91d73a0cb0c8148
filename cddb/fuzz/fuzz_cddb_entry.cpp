// libFuzzer harness: the xmcd entry parser over any text.
#include <cstddef>
#include <cstdint>

#include "cddb/client/FreeDBError.h"
#include "cddb/parser/EntryParser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    DiscEntry entry;
    try {
        ParseEntry(KString::FromUtf8(reinterpret_cast<const char*>(data), size), &entry);
    } catch (const FDBException& e) {
        // Malformed text may surface only as IllegalAnswer; any other code is trapped.
        if (e.Code() != FreeDBErrorCode::IllegalAnswer)
            __builtin_trap();
    }
    // Holds after a throw too, since entry is then still as constructed, with no tracks.
    if (entry.tracks.size() > static_cast<size_t>(DiscEntry::kMaxTracks))
        __builtin_trap();
    return 0;
}
