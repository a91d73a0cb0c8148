/*
 * Runs a program directly, without a shell, and collects its exit status and both output streams.
 * Run creates the pipes and spawns the child, Drain reads until both streams end, and only then is
 * the child reaped. Describe turns a failed result into one message.
 */
#include "admission/ToolRunner.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Applies to each stream separately.
constexpr std::size_t kCaptureLimit = 64 * 1024;

// Closes a descriptor once; -1 means closed.
void CloseOnce(int& fd)
{
    if (fd >= 0)
        close(fd);
    fd = -1;
}

// Reads both pipes until the child has closed them.
void Drain(int& outFd, int& errFd, ToolResult& result)
{
    char buffer[4096];
    while (outFd >= 0 || errFd >= 0) {
        // poll ignores negative descriptors, so a stream that is already closed needs no special
        // handling.
        pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            int& fd = i == 0 ? outFd : errFd;
            std::string& text = i == 0 ? result.output : result.errors;
            if (fd < 0 || fds[i].revents == 0)
                continue;
            ssize_t got = read(fd, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0) {
                CloseOnce(fd);
                continue;
            }
            // Beyond the limit, data is still read but dropped; if reading stopped, the child
            // could block on a full pipe.
            std::size_t room = kCaptureLimit - std::min(kCaptureLimit, text.size());
            text.append(buffer, std::min(room, static_cast<std::size_t>(got)));
        }
    }
    CloseOnce(outFd);
    CloseOnce(errFd);
}

}  // namespace

// The program's own error text comes first, as it says most; the general sentences serve only when
// it wrote none.
std::string ToolResult::Describe(const std::string& program) const
{
    std::string text = errors;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    if (!text.empty())
        return text;
    if (!started)
        return program + " could not be started";
    if (exitStatus < 0)
        return program + " did not end normally";
    return program + " ended with status " + std::to_string(exitStatus);
}

std::vector<std::string> ToolRunner::DefaultEnvironment() { return {"PATH=/usr/sbin:/usr/bin:/sbin:/bin", "LC_ALL=C"}; }

ToolResult ToolRunner::Run(const std::string& program, const std::vector<std::string>& args,
                           const std::vector<std::string>& environment)
{
    ToolResult result;
    int outPipe[2];
    int errPipe[2];
    if (pipe2(outPipe, O_CLOEXEC) != 0)
        return result;
    if (pipe2(errPipe, O_CLOEXEC) != 0) {
        close(outPipe[0]);
        close(outPipe[1]);
        return result;
    }

    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& entry : environment)
        envp.push_back(const_cast<char*>(entry.c_str()));
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // The duplicates lose close-on-exec, so the child keeps them while the original pipe ends
    // close.
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], STDERR_FILENO);
    // Descriptors of the caller without close-on-exec (a toolkit's pipes, a
    // lock file) stay out of the child.
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);

    pid_t child = -1;
    // posix_spawn does not search PATH, so the program has to be given as a path. It returns the
    // error number itself instead of setting errno.
    int spawned = posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent must close its write ends before draining, or the pipes would never report their
    // end.
    close(outPipe[1]);
    close(errPipe[1]);
    int outFd = outPipe[0];
    int errFd = errPipe[0];
    if (spawned != 0) {
        CloseOnce(outFd);
        CloseOnce(errFd);
        result.errors = program + ": " + std::strerror(spawned);
        return result;
    }
    result.started = true;
    // Draining comes before waiting: a child with more output than a pipe holds would otherwise
    // never exit.
    Drain(outFd, errFd, result);

    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR)
            return result;
    }
    // A child ended by a signal has no exit code, so exitStatus keeps its initial value.
    if (WIFEXITED(status))
        result.exitStatus = WEXITSTATUS(status);
    return result;
}
