// DialogUnits: turns the dialog units in which the program's window layouts
// are given into pixels for the toolkit's font, as a dialog template is laid
// out: a horizontal unit is a quarter of the font's average character width,
// a vertical unit an eighth of its height.
#pragma once

#include <fx.h>

// Layout hints of a control placed at a fixed position and size.
constexpr FX::FXuint kFixedPlacement =
        FX::LAYOUT_FIX_X | FX::LAYOUT_FIX_Y | FX::LAYOUT_FIX_WIDTH | FX::LAYOUT_FIX_HEIGHT;
constexpr FX::FXuint kFixedPosition = FX::LAYOUT_FIX_X | FX::LAYOUT_FIX_Y;

class DialogUnits {
public:
    // The font is created when it is not yet.
    explicit DialogUnits(FX::FXFont* font);

    FX::FXint X(FX::FXint units) const { return (units * m_baseX + 2) / 4; }
    FX::FXint Y(FX::FXint units) const { return (units * m_baseY + 4) / 8; }

private:
    FX::FXint m_baseX = 8;
    FX::FXint m_baseY = 16;
};
