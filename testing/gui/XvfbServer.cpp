/*
 * Runs one Xvfb child process for the whole test program and learns its display number through a
 * pipe. The constructor does all the work and, on failure, leaves the name empty and an error text
 * set; the destructor ends the child.
 */
#include "testing/gui/XvfbServer.h"

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace Testing {

namespace {

constexpr const char* kXvfb = "Xvfb";  // found through PATH
constexpr int kStartTimeoutMs = 30000;

}  // namespace

XvfbServer& XvfbServer::Instance()
{
    static XvfbServer server;
    return server;
}

XvfbServer::XvfbServer()
{
    // Xvfb writes its display number to the descriptor once it accepts
    // connections.
    int ready[2];
    if (pipe(ready) != 0) {
        error_ = "pipe failed";
        return;
    }
    // The child must inherit only the write end, whose number it gets as an argument.
    fcntl(ready[0], F_SETFD, FD_CLOEXEC);
    const std::string fd = std::to_string(ready[1]);
    const char* argv[] = {kXvfb, "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24", "-nolisten", "tcp", nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    const int spawned = posix_spawnp(&server_, kXvfb, &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    // With this copy left open, a child that dies early would never give end of file, and the loop
    // below would wait out its timeout.
    close(ready[1]);
    if (spawned != 0) {
        close(ready[0]);
        // Keeps the destructor from signalling a process that was never started.
        server_ = -1;
        error_ = "Xvfb cannot be started (is the package xvfb installed?)";
        return;
    }
    std::string number;
    pollfd wait{ready[0], POLLIN, 0};
    char c = 0;
    // The timeout applies to each byte; "7\n" gives ":7".
    while (poll(&wait, 1, kStartTimeoutMs) > 0 && read(ready[0], &c, 1) == 1 && c != '\n')
        number += c;
    close(ready[0]);
    if (number.empty()) {
        // server_ stays set, so the destructor still stops this child.
        error_ = "Xvfb did not report its display";
        return;
    }
    name_ = ":" + number;
}

XvfbServer::~XvfbServer()
{
    if (server_ > 0) {
        kill(server_, SIGTERM);
        waitpid(server_, nullptr, 0);
    }
}

}  // namespace Testing

// fontconfig keeps some of its configuration until the process ends;
// LeakSanitizer reads this hook of the test program.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
