/*
 * Connects a single FXApp to the shared Xvfb server and keeps it for the life of the process. The
 * first call of App, Name or Error builds everything; if the server or the connection fails, App
 * stays null and Error holds the text.
 */
#include "TestDisplay.h"

#include <memory>

#include "testing/gui/XvfbServer.h"

using namespace FX;

namespace {

class XvfbDisplay {
public:
    XvfbDisplay() { Start(); }
    // The application goes first, while the server (a static constructed
    // before this one) still answers.
    ~XvfbDisplay() { m_app.reset(); }

    FXApp* App() { return m_app.get(); }
    const std::string& Name() const { return Testing::XvfbServer::Instance().Name(); }
    const std::string& Error() const { return m_error; }

private:
    void Start()
    {
        const Testing::XvfbServer& server = Testing::XvfbServer::Instance();
        if (server.Name().empty()) {
            m_error = server.Error();
            return;
        }
        m_app = std::make_unique<FXApp>("admission_tests", "Quillon");
        // These are static because the application can hand out its arguments long after init has
        // returned.
        static int argc = 1;
        static char name[] = "admission_tests";
        static char* argv0[] = {name, nullptr};
        // False keeps init from connecting by itself, so that openDisplay below can name the
        // server's display.
        m_app->init(argc, argv0, false);
        if (!m_app->openDisplay(server.Name().c_str())) {
            m_error = "cannot open display " + server.Name();
            m_app.reset();
            return;
        }
        m_app->create();
    }

    std::string m_error;
    std::unique_ptr<FXApp> m_app;
};

XvfbDisplay& TheDisplay()
{
    static XvfbDisplay display;
    return display;
}

}  // namespace

FXApp* TestDisplay::App() { return TheDisplay().App(); }

std::string TestDisplay::Name() { return TheDisplay().Name(); }

std::string TestDisplay::Error() { return TheDisplay().Error(); }
