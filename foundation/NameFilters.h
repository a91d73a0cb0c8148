// Character tests and filters that make names acceptable to a file system,
// writers of fixed-width identifier fields, and the split of a name at its
// extension. The replacement character is '_'.
//
// Local file names that are not valid UTF-8 carry their bytes as the escape
// units U+DC80..U+DCFF (see KString); no test accepts them, so the filters
// replace them before a name reaches a disc.
#pragma once

#include <cstdint>

#include "foundation/KString.h"

// The unit is 0x20 or more, not an escaped byte and not one of \ / : * ? " < > |.
bool IsValidNameChar(char16_t unit);
// The unit is 0x20 or more, not an escaped byte and not one of the characters
// Joliet forbids: * / : ; ? and the backslash.
bool IsValidJolietChar(char16_t unit);

// In place: every unit the test refuses becomes '_'.
KString& ReplaceInvalidChars(KString& text, bool (*test)(char16_t));
// Every escaped byte becomes '_': a name that was no UTF-8 as the discs show
// it (their own rules aside).
KString ReplaceEscapedBytes(const KString& text);
// Every unit above 127 becomes '_'.
KString ReplaceNonAscii(const KString& text);
// UDF names: non-ASCII units replaced unless kept, then IsValidNameChar.
KString MakeValidFileName(const KString& text, bool keepNonAscii);
KString MakeValidJolietName(const KString& text);
KString MakeValidJolietAsciiName(const KString& text);
// ISO 9660 names: without keepCase the text is upper-cased and every unit but
// 0-9, A-Z, '_' and '.' becomes '_'; with keepCase a-z are kept as well.
KString MakeISOName(const KString& text, bool keepCase);

// Writes the text's units big-endian, as many whole characters as fit in
// min(2 x length, fieldBytes) bytes (a surrogate pair is never split); the
// rest of the field is untouched. Escaped bytes become '_'. Returns the bytes
// written.
unsigned WriteUtf16BEField(const KString& text, std::uint8_t* field, unsigned fieldBytes);
// Writes at most fieldBytes characters of the text as ASCII (every unit above
// 127 becomes '_', so a field never ends in a cut multi-byte character) and
// pads the field with blanks; no terminator.
void WritePaddedAnsiField(const KString& text, std::uint8_t* field, unsigned fieldBytes);

// Splits at the last dot; without a dot the name is the text and the
// extension has no text.
void SplitNameAndExtension(const KString& text, KString& name, KString& extension);
// name + "." + extension, or the name alone when the extension is empty.
KString JoinNameAndExtension(const KString& name, const KString& extension);
