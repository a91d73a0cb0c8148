#include "api/session/HostText.h"

#include <cstring>

namespace NewSDK {

std::size_t CutOnCharacter(const std::string& text, std::size_t maxBytes)
{
    if (text.size() <= maxBytes)
        return text.size();
    std::size_t cut = maxBytes;
    // Step back over continuation bytes (10xxxxxx) so that the byte at the
    // cut starts a character.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        --cut;
    return cut;
}

void CopyTextCut(char* dest, std::size_t capacity, const KString& text)
{
    if (dest == nullptr || capacity == 0)
        return;
    const std::string bytes = text.ToAnsi();
    const std::size_t n = CutOnCharacter(bytes, capacity - 1);
    std::memcpy(dest, bytes.data(), n);
    dest[n] = 0;
}

}  // namespace NewSDK
