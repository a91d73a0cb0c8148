#include "TestDisplay.h"

#include <csignal>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace FX;

namespace {

constexpr const char* kXvfb = "Xvfb";  // found through PATH
constexpr int kStartTimeoutMs = 30000;

class Display {
public:
    Display() { Start(); }
    ~Display()
    {
        // The application goes first, while its server still answers.
        m_app.reset();
        if (m_server > 0) {
            kill(m_server, SIGTERM);
            waitpid(m_server, nullptr, 0);
        }
    }

    FXApp* App() { return m_app.get(); }
    const std::string& Name() const { return m_name; }
    const std::string& Error() const { return m_error; }

private:
    void Start()
    {
        // Xvfb writes its display number to the descriptor once it accepts
        // connections.
        int ready[2];
        if (pipe(ready) != 0) {
            m_error = "pipe failed";
            return;
        }
        fcntl(ready[0], F_SETFD, FD_CLOEXEC);
        std::string fd = std::to_string(ready[1]);
        const char* argv[] = {kXvfb,         "-displayfd", fd.c_str(), "-screen", "0",
                              "1024x768x24", "-nolisten",  "tcp",      nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        int spawned = posix_spawnp(&m_server, kXvfb, &actions, nullptr, const_cast<char**>(argv), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(ready[1]);
        if (spawned != 0) {
            close(ready[0]);
            m_server = -1;
            m_error = "Xvfb cannot be started (is the package xvfb installed?)";
            return;
        }
        std::string number;
        pollfd wait{ready[0], POLLIN, 0};
        char c = 0;
        while (poll(&wait, 1, kStartTimeoutMs) > 0 && read(ready[0], &c, 1) == 1 && c != '\n')
            number += c;
        close(ready[0]);
        if (number.empty()) {
            m_error = "Xvfb did not report its display";
            return;
        }
        m_name = ":" + number;
        m_app = std::make_unique<FXApp>("admission_tests", "Quillon");
        static int argc = 1;
        static char name[] = "admission_tests";
        static char* argv0[] = {name, nullptr};
        m_app->init(argc, argv0, false);
        if (!m_app->openDisplay(m_name.c_str())) {
            m_error = "cannot open display " + m_name;
            m_app.reset();
            return;
        }
        m_app->create();
    }

    pid_t m_server = -1;
    std::string m_name;
    std::string m_error;
    std::unique_ptr<FXApp> m_app;
};

Display& TheDisplay()
{
    static Display display;
    return display;
}

}  // namespace

FXApp* TestDisplay::App() { return TheDisplay().App(); }

std::string TestDisplay::Name() { return TheDisplay().Name(); }

std::string TestDisplay::Error() { return TheDisplay().Error(); }

// fontconfig keeps some of its configuration until the process ends;
// LeakSanitizer reads this hook of the test program.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
