#include "admission/DialogUnits.h"

DialogUnits::DialogUnits(FX::FXFont* font)
{
    if (font == nullptr)
        return;
    if (!font->id())
        font->create();
    // The average width of the 52 Latin letters, rounded to whole pixels.
    FX::FXint letters = font->getTextWidth("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    if (letters > 0)
        m_baseX = (letters / 26 + 1) / 2;
    if (font->getFontHeight() > 0)
        m_baseY = font->getFontHeight();
}
