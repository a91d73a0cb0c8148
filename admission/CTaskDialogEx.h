// CTaskDialogEx: the message dialog of the admission program: a picture, a
// main instruction in a larger bold font, the content below it and an OK
// button.
#pragma once

#include <fx.h>
#include <memory>
#include <string>

class CTaskDialogEx : public FX::FXDialogBox {
public:
    // The icon stays the caller's and must outlive the dialog.
    CTaskDialogEx(FX::FXWindow* owner, const std::string& windowTitle, const std::string& mainInstruction,
                  const std::string& content, FX::FXIcon* icon);
    ~CTaskDialogEx() override;

    std::string GetMainInstruction() const;
    std::string GetContent() const;

private:
    std::unique_ptr<FX::FXFont> m_instructionFont;
    FX::FXLabel* m_instruction = nullptr;
    FX::FXLabel* m_content = nullptr;
};
