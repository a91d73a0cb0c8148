// TestDisplay: an Xvfb server of the test process's own, started on first
// use (it picks a free display itself) and stopped at exit, and the one
// toolkit application of the process, connected to it.
#pragma once

#include <fx.h>
#include <string>

class TestDisplay {
public:
    // The application, created on first use; null when the display could
    // not be had (see Error).
    static FX::FXApp* App();
    // ":N", empty while no server runs.
    static std::string Name();
    static std::string Error();
};
