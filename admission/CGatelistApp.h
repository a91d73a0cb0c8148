// CGatelistApp: the admission program Gatelist. It runs only as root, only
// once per user at a time, and shows the main dialog until it is closed.
#pragma once

#include <fx.h>

class CGatelistApp : public FX::FXApp {
public:
    CGatelistApp();

    // Runs the program and answers its exit status: 0 after the dialog
    // closes; EX_NOPERM when not run as root; EX_TEMPFAIL when another
    // instance of the user runs (<sysexits.h>); EX_UNAVAILABLE without a
    // display. Each refusal is told on the error stream.
    int InitInstance(int& argc, char** argv);
};
