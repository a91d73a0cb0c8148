// CDTextTrackInfo: the CD-Text of one disc element. In a vector, element 0 is
// the disc (album) and element i is track i. Each field is carried by one
// CD-Text pack type; the field order is not the pack-type order.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/KString.h"

struct CDTextTrackInfo {
    KString arranger;    // pack type 0x84
    KString composer;    // 0x83
    KString title;       // 0x80
    KString message;     // 0x85
    KString performer;   // 0x81
    KString songwriter;  // 0x82

    // The field a text pack type 0x80-0x85 carries; any other type throws
    // KException Result::GeneralError (4).
    KString& FieldOf(uint8_t packType);
    const KString& FieldOf(uint8_t packType) const;
    // No field holds a text.
    bool IsEmpty() const;
};

// A text in the code single-byte CD-Text is written in, character code 00h
// (ISO-8859-1): each UTF-16 unit below 256 is that byte, any other unit '?'
// (CheckCDTextCharacters warns of such texts, or refuses them, before a disc
// is written).
std::string CDTextBytes(const KString& text);

// The text of a cue sheet's CD-Text line: UTF-8 where its bytes are UTF-8
// (sheets of other writers, and of this library before it wrote
// CDTextBytes), else ISO-8859-1, a byte a character, as CDTextBytes writes
// it. A text in ISO-8859-1 whose bytes happen to form UTF-8 reads as that
// UTF-8.
KString CDTextOfBytes(const std::string& bytes);
