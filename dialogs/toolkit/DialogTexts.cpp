/*
 * Looks up dialog texts through the session's CallBacks and converts between KString and FXString,
 * with UTF-8 as the common form. The two cutting helpers count bytes, not characters, and may
 * return less than the limit to keep characters whole.
 */
#include "dialogs/toolkit/DialogTexts.h"

#include "api/session/Quillon.h"

using namespace FX;

namespace Dialogs {

namespace {

bool IsContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

FXString DialogText(NewSDK::Quillon* session, int id) { return ToFXString(session->GetCallBacks()->GetTextString(id)); }

FXString DialogTextWithNumber(NewSDK::Quillon* session, int id, int number)
{
    return ToFXString(session->GetCallBacks()->FormatText(id, number));
}

FXString DialogTextWithText(NewSDK::Quillon* session, int id, const KString& text)
{
    return ToFXString(session->GetCallBacks()->FormatText(id, text.GetAnsi()));
}

FXString AnsiToFXString(const char* text) { return ToFXString(KString(text != nullptr ? text : "")); }

FXString ToFXString(const KString& text) { return FXString(text.GetUtf8()); }

KString FXStringToKString(const FXString& text)
{
    return KString::FromUtf8(text.text(), static_cast<std::size_t>(text.length()));
}

FXString Normalised(const FXString& name) { return decompose(name, DecCompat); }

std::string Utf8Prefix(const std::string& text, std::size_t maxBytes)
{
    if (text.size() <= maxBytes)
        return text;
    // text[end] is the first byte dropped. For "aé" (61 C3 A9) and a limit of 2 that is A9, so end
    // steps back to 1 and "a" remains.
    std::size_t end = maxBytes;
    while (end > 0 && IsContinuationByte(text[end]))
        --end;
    return text.substr(0, end);
}

std::string Utf8Suffix(const std::string& text, std::size_t maxBytes)
{
    if (text.size() <= maxBytes)
        return text;
    // With the same text and a limit of 1, start moves from 2 to 3 and the result is empty.
    std::size_t start = text.size() - maxBytes;
    while (start < text.size() && IsContinuationByte(text[start]))
        ++start;
    return text.substr(start);
}

}  // namespace Dialogs
