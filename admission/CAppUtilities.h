// CAppUtilities: small services of the admission program: its own folder,
// its pictures as toolkit icons, and the message dialog.
#pragma once

#include <fx.h>
#include <memory>
#include <string>

#include "admission/IconPainter.h"

// The program's title, the caption of its windows.
constexpr const char* kProgramTitle = "Quillon User Admission";

// Kinds of ShowMessage, each with its picture.
enum MessageKind : int {
    MessageError = 1,
    MessageAlert = 2,
    MessageInformation = 3,
    MessageSuccess = 4,
};

class CAppUtilities {
public:
    // The folder of the program's executable, with its trailing '/'.
    static std::string GetModuleDirectory();

    // A picture as an icon of size x size pixels for a widget whose
    // background is the given colour; created when the application is.
    static std::unique_ptr<FX::FXIcon> LoadIcon(FX::FXApp* app, IconResource icon, int size, FX::FXColor background);
    // The same for the message pictures by their resource names
    // ("Q7RES_PNG_MSGBOX_ERROR", "..._ALERT", "..._INFO", "..._OK"); null for
    // any other name.
    static std::unique_ptr<FX::FXIcon> LoadPngIcon(FX::FXApp* app, const std::string& name, int size,
                                                   FX::FXColor background);

    // Shows a modal message: window title "Quillon - Message", the title as
    // its main instruction, the text as its content and the picture of the
    // kind (none for a kind outside 1-4).
    static void ShowMessage(FX::FXWindow* parent, const std::string& title, const std::string& text, int kind);
};
