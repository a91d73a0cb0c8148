// IconPainter: the admission program's pictures, drawn from a few simple
// shapes at any size. They take the place of the program's icon and PNG
// resources, so the program needs no image files and decodes no images.
#pragma once

#include <fx.h>
#include <vector>

// The pictures, by the resource numbers the dialogs use for them.
enum class IconResource : int {
    Application = 128,  // an optical disc: the program, its dialogs, the progress window
    User = 147,         // an item of the user list
    Revoke = 148,       // the revoke buttons
    Grant = 149,        // the grant button
    Burner = 151,       // an item of the list of users who may burn
    MessageError = 1001,
    MessageAlert,
    MessageInfo,
    MessageOk,
};

class IconPainter {
public:
    // size x size pixels in FOX's RGBA layout: transparent where the picture
    // has nothing, opaque elsewhere, with its edges blended over background
    // (the colour it will be shown on) so that they look smooth.
    static std::vector<FX::FXColor> Paint(IconResource icon, int size, FX::FXColor background);
};
