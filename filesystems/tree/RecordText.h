// Text fields of fixed width in the records exchanged with the host: UTF-8,
// zero-filled behind the text, never cut inside a character.
#pragma once

#include <cstddef>

#include "foundation/KString.h"

// Writes text into a field of size bytes. With terminated the text is cut to
// size - 1 bytes so that a zero byte always follows it; otherwise a text may
// fill the whole field.
void WriteRecordText(char* field, std::size_t size, const KString& text, bool terminated);

// The text of a field: its bytes up to the first zero or the field's end.
KString ReadRecordText(const char* field, std::size_t size);
