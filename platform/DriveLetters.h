// DriveLetters: the names the host gives recorders. Every recorder the
// backends list gets a letter in enumeration order (the SG_IO backend lists
// /dev/srN in number order, test backends after it), from "D" to "Z"; a
// recorder past "Z" has none.
#pragma once

#include "foundation/KString.h"

#include <cstddef>

namespace Platform {

class DriveLetters {
public:
    static constexpr char kFirst = 'D';

    // The letter of the recorder at position (0 the first), or 0.
    static char LetterAt(size_t position);
    // The position that letter stands for; -1 for anything else.
    static int PositionOf(char letter);
    // The node of volume "X:" (also "x:"), or "" when no recorder has that letter.
    static KString NodeOfVolume(const KString& volume);
};

}  // namespace Platform
