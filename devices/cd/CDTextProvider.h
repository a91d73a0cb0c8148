// CDTextProvider: the CD-Text read from discs, kept for the CD-Text exports:
// reading a disc's CD-Text gives a handle, the strings are looked up by
// handle, element (0 the disc, i track i) and field, and closing the handle
// frees them.
#pragma once

#include <cstdint>

#include "foundation/KString.h"

namespace CDTextUserInterface {

// Thrown by GetString for an unknown or closed handle, an element or a field
// out of range.
struct CDTextProviderError {
    std::uint8_t code = 0;
};

class CDTextProvider {
public:
    // The CD-Text of the disc in the recorder of the selector: a handle, or
    // -1 when there is no recorder or its CD-Text cannot be read.
    virtual int Read(int recorder) = 0;
    // Frees the handle's texts; unknown handles are ignored.
    virtual void Close(int handle) = 0;
    // Field 0-5 in the order of CDTextTrackInfo: arranger, composer, title,
    // message, performer, songwriter.
    virtual KString& GetString(KString& out, int handle, int element, int field) = 0;
    virtual ~CDTextProvider() = default;
};

}  // namespace CDTextUserInterface
