/*
 * Builds a message dialog from nested frames: a row with the picture beside two stacked labels,
 * then a separator and a row with the OK button. The widgets belong to their FOX parents, which
 * delete them; only the instruction font is held by the dialog itself. The getters read the texts
 * back from the labels, so no second copy has to be kept in step.
 */
#include "admission/CTaskDialogEx.h"

using namespace FX;

namespace {

// The main instruction's colour, as task dialogs show it.
constexpr FXColor kInstructionColour = FXRGB(0, 51, 153);

}  // namespace

CTaskDialogEx::CTaskDialogEx(FXWindow* owner, const std::string& windowTitle, const std::string& mainInstruction,
                             const std::string& content, FXIcon* icon)
    : FXDialogBox(owner, windowTitle.c_str(), DECOR_TITLE | DECOR_BORDER | DECOR_CLOSE, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0)
{
    FXFontDesc description;
    getApp()->getNormalFont()->getFontDesc(description);
    description.weight = FXFont::Bold;
    // Multiplying before dividing matters in integers, where 4 / 3 alone would be 1; a size of 90
    // becomes 120.
    description.size = description.size * 4 / 3;
    // The label stores only a pointer to its font, so the dialog must keep the font alive while
    // the label is in use.
    m_instructionFont = std::make_unique<FXFont>(getApp(), description);

    FXVerticalFrame* page = new FXVerticalFrame(this, LAYOUT_FILL_X | LAYOUT_FILL_Y, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    FXHorizontalFrame* body =
            new FXHorizontalFrame(page, LAYOUT_FILL_X | LAYOUT_FILL_Y | FRAME_NONE, 0, 0, 0, 0, 14, 14, 14, 14, 12, 0);
    // FOX widgets start with the application's base colour, so the body and each widget in it are
    // given the background colour one by one.
    body->setBackColor(getApp()->getBackColor());
    FXLabel* picture = new FXLabel(body, FXString::null, icon, LAYOUT_TOP | LAYOUT_LEFT, 0, 0, 0, 0, 0, 0, 0, 0);
    picture->setBackColor(getApp()->getBackColor());
    FXVerticalFrame* texts = new FXVerticalFrame(body, LAYOUT_FILL_X | LAYOUT_FILL_Y, 0, 0, 0, 0, 0, 0, 0, 0, 0, 10);
    texts->setBackColor(getApp()->getBackColor());
    m_instruction =
            new FXLabel(texts, mainInstruction.c_str(), nullptr, JUSTIFY_LEFT | LAYOUT_FILL_X, 0, 0, 0, 0, 0, 0, 0, 0);
    m_instruction->setFont(m_instructionFont.get());
    m_instruction->setTextColor(kInstructionColour);
    m_instruction->setBackColor(getApp()->getBackColor());
    m_content = new FXLabel(texts, content.c_str(), nullptr, JUSTIFY_LEFT | LAYOUT_FILL_X, 0, 0, 0, 0, 0, 0, 0, 0);
    m_content->setBackColor(getApp()->getBackColor());

    new FXHorizontalSeparator(page, SEPARATOR_GROOVE | LAYOUT_FILL_X);
    FXHorizontalFrame* buttons = new FXHorizontalFrame(page, LAYOUT_FILL_X, 0, 0, 0, 0, 10, 10, 8, 8);
    // ID_ACCEPT goes to the dialog itself, whose FXDialogBox handler closes it with a positive
    // result.
    FXButton* ok = new FXButton(buttons, "OK", nullptr, this, ID_ACCEPT,
                                BUTTON_DEFAULT | BUTTON_INITIAL | FRAME_RAISED | FRAME_THICK | LAYOUT_RIGHT |
                                        LAYOUT_CENTER_Y | LAYOUT_FIX_WIDTH,
                                0, 0, 80, 0, 10, 10, 3, 3);
    ok->setFocus();
}

CTaskDialogEx::~CTaskDialogEx() = default;

std::string CTaskDialogEx::GetMainInstruction() const { return m_instruction->getText().text(); }

std::string CTaskDialogEx::GetContent() const { return m_content->getText().text(); }
