/*
 * Converts between list positions and the letters from kFirst to Z, and finds a volume's recorder
 * by enumerating the recorders afresh.
 */
#include "platform/DriveLetters.h"

#include "platform/RecorderBackend.h"

namespace Platform {

char DriveLetters::LetterAt(size_t position)
{
    return position <= static_cast<size_t>('Z' - kFirst) ? static_cast<char>(kFirst + position) : 0;
}

int DriveLetters::PositionOf(char letter)
{
    if (letter >= 'a' && letter <= 'z')
        letter = static_cast<char>(letter - 'a' + 'A');
    return letter >= kFirst && letter <= 'Z' ? letter - kFirst : -1;
}

KString DriveLetters::NodeOfVolume(const KString& volume)
{
    // Units above 0x7F are refused before the cast to char, which could otherwise turn 0x0145 into
    // E.
    if (volume.GetLength() != 2 || volume.UnitAt(1) != u':' || volume.UnitAt(0) > 0x7F)
        return KString();
    const int position = PositionOf(static_cast<char>(volume.UnitAt(0)));
    if (position < 0)
        return KString();
    const std::vector<RecorderDescriptor> all = RecorderBackends::EnumerateAll();
    if (static_cast<size_t>(position) >= all.size())
        return KString();
    return all[position].node;
}

}  // namespace Platform
