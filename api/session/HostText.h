// Copying library texts into host buffers of a fixed size. Texts go out in
// the library's narrow form (UTF-8); a text that does not fit is cut on a
// character boundary, never inside a multi-byte sequence.
#pragma once

#include <cstddef>
#include <string>

#include "foundation/KString.h"

namespace NewSDK {

// The longest prefix of text of at most maxBytes bytes that does not end
// inside a UTF-8 sequence.
std::size_t CutOnCharacter(const std::string& text, std::size_t maxBytes);

// Copies text into dest, which holds capacity bytes: at most capacity - 1
// bytes of it, cut on a character boundary, and a terminating zero. Nothing
// for a capacity of 0.
void CopyTextCut(char* dest, std::size_t capacity, const KString& text);

}  // namespace NewSDK
