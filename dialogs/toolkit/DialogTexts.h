// Texts of the dialogs: the session's text of an id, and the conversions
// between the library's KString (the process's "ANSI" texts are UTF-8) and
// the toolkit's UTF-8 FXString.
#pragma once

#include <fx.h>
#include <string>

#include "foundation/KString.h"

namespace NewSDK {
class Quillon;
}

namespace Dialogs {

// Ids of the texts that several dialogs show.
constexpr int kTextWaiting = 601;  // "Waiting for user interaction."
constexpr int kTextCompleted = 609;
constexpr int kTextDevice = 632;
constexpr int kTextProgress = 633;
constexpr int kTextStatus = 634;
constexpr int kTextExit = 637;
constexpr int kTextRescan = 679;

// The session's current text of id (language file, host or built-in
// table); the empty string for an unknown id.
FX::FXString DialogText(NewSDK::Quillon* session, int id);
// The text of id with its one placeholder filled: a number ("%d") or a text
// ("%hs", "%s"). A text that replaces the built-in one keeps its
// placeholders (the event sink checks that).
FX::FXString DialogTextWithNumber(NewSDK::Quillon* session, int id, int number);
FX::FXString DialogTextWithText(NewSDK::Quillon* session, int id, const KString& text);

// Process text (null: empty) as toolkit text.
FX::FXString AnsiToFXString(const char* text);
FX::FXString ToFXString(const KString& text);
KString FXStringToKString(const FX::FXString& text);

// A file name as the toolkit's compatibility decomposition gives it.
FX::FXString Normalised(const FX::FXString& name);

// At most maxBytes bytes of UTF-8 text, cut before a character that would
// not fit whole.
std::string Utf8Prefix(const std::string& text, std::size_t maxBytes);
// The last bytes of UTF-8 text, at most maxBytes, starting on a character.
std::string Utf8Suffix(const std::string& text, std::size_t maxBytes);

}  // namespace Dialogs
