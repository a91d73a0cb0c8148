// TestDisplay: the one toolkit application of the test process, connected
// to the process's own Xvfb server (testing/gui/XvfbServer.h).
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
