#include "filesystems/tree/RecordText.h"

#include <cstring>
#include <string>

void WriteRecordText(char* field, std::size_t size, const KString& text, bool terminated)
{
    std::memset(field, 0, size);
    std::size_t room = terminated ? (size > 0 ? size - 1 : 0) : size;
    std::string bytes = text.ToAnsi();
    std::size_t n = bytes.size();
    if (n > room) {
        // Back up to the lead byte of a character the cut would split.
        n = room;
        while (n > 0 && (static_cast<unsigned char>(bytes[n]) & 0xC0) == 0x80)
            --n;
    }
    std::memcpy(field, bytes.data(), n);
}

KString ReadRecordText(const char* field, std::size_t size)
{
    return KString(field, static_cast<int>(strnlen(field, size)));
}
