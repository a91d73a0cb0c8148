// printf conversions of a text that callers fill with arguments.
//
// A replacement text (from a language file or the host) takes the place of a
// built-in text that callers format with their own arguments, so it is used
// only when it asks for exactly the same arguments: the same conversions, in
// the same order, written the same way.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// Appends each conversion of text ("%hs", "%04d", ...; "%%" is not one) to
// conversions. Answers false for text that must never reach printf: a
// conversion that is cut short or unknown, or one that writes through a
// pointer (%n).
bool ParseFormatConversions(std::string_view text, std::vector<std::string>* conversions);

// The text as a format for this platform's printf: "%hs" (a narrow text in
// the texts' own convention, undefined for the C library) becomes "%s".
// Text that ParseFormatConversions refuses is returned unchanged.
std::string ToNarrowFormat(std::string_view text);

// True when candidate is well-formed and its conversions equal reference's.
bool SameFormatConversions(std::string_view candidate, std::string_view reference);
