// Test support: running the outside tools that check our answers (xorriso,
// isoinfo, cd-info, udfinfo, python3 with crccheck or libdiscid, ...).
//
// A tool runs from an argument vector, found through PATH, without a shell;
// its standard output, standard error and exit status come back apart.
//
// QLN_REQUIRE_TOOLS("xorriso", "isoinfo") at the top of a test (or SetUp)
// skips the test, naming the missing tools, when one is not installed; with
// the environment variable QLN_REQUIRE_TOOLS=1 (scripts/test sets it) a
// missing tool fails the test instead, since scripts/setup installs them all.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <map>
#include <mutex>
#include <string>
#include <vector>

extern char** environ;

namespace qlntest {

struct ToolRun {
    int status = -1;  // exit status; -1 when the tool did not start or died of a signal
    std::string out;  // standard output
    std::string err;  // standard error
    bool Ok() const { return status == 0; }
    std::string Output() const { return out + err; }  // both, for failure messages
};

// The path PATH gives for a tool; empty when it finds none.
inline std::string FindTool(const std::string& name)
{
    if (name.find('/') != std::string::npos)
        return access(name.c_str(), X_OK) == 0 ? name : std::string();
    const char* path = std::getenv("PATH");
    std::string dirs = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
    size_t start = 0;
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos)
            end = dirs.size();
        const std::string dir = end > start ? dirs.substr(start, end - start) : ".";
        const std::string candidate = dir + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0)
            return candidate;
        start = end + 1;
    }
    return std::string();
}

inline bool HaveTool(const std::string& name) { return !FindTool(name).empty(); }

// Runs argv[0] with the further arguments in the working folder (the
// test's own when it is empty), feeding input to its standard input; nothing
// goes through a shell. The folder serves tools that resolve the names in
// their input files against it (cue sheets, toc files).
//
// Standard output past outLimit bytes is not read: its pipe is closed, which
// stops a tool that goes on writing, as "| head -c" would. A run cut so has
// status 0 whatever the tool then does about the broken pipe (it may die of
// SIGPIPE, or exit with an error as xorriso does).
inline ToolRun RunToolIn(const std::string& folder, const std::vector<std::string>& argv,
                         const std::string& input = std::string(), size_t outLimit = SIZE_MAX)
{
    ToolRun run;
    if (argv.empty())
        return run;
    // Standard input is a socket, so that a tool that stops reading gives
    // EPIPE here instead of SIGPIPE.
    int in[2] = {-1, -1}, out[2] = {-1, -1}, err[2] = {-1, -1};
    auto closeAll = [&] {
        for (int* pair : {in, out, err})
            for (int i = 0; i < 2; ++i)
                if (pair[i] >= 0) {
                    close(pair[i]);
                    pair[i] = -1;
                }
    };
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, in) != 0 || pipe2(out, O_CLOEXEC) != 0 ||
        pipe2(err, O_CLOEXEC) != 0) {
        closeAll();
        run.err = argv[0] + ": no pipes";
        return run;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    if (!folder.empty())
        posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    const int started = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    for (int* end : {&in[0], &out[1], &err[1]}) {
        close(*end);
        *end = -1;
    }
    if (started != 0) {
        closeAll();
        run.err = argv[0] + ": cannot start (error " + std::to_string(started) + ")";
        return run;
    }

    // Feed the input and drain both outputs together, so that no pipe fills
    // while the tool waits for another.
    size_t fed = 0;
    if (input.empty()) {
        close(in[1]);
        in[1] = -1;
    }
    char buffer[65536];
    bool cut = false;
    while (out[0] >= 0 || err[0] >= 0 || in[1] >= 0) {
        pollfd fds[3] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}, {in[1], POLLOUT, 0}};
        if (poll(fds, 3, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            int& fd = i == 0 ? out[0] : err[0];
            if (fd < 0 || fds[i].revents == 0)
                continue;
            const ssize_t n = read(fd, buffer, sizeof buffer);
            if (n > 0) {
                (i == 0 ? run.out : run.err).append(buffer, static_cast<size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                close(fd);
                fd = -1;
            }
            if (i == 0 && fd >= 0 && run.out.size() >= outLimit) {
                run.out.resize(outLimit);
                cut = true;
                close(fd);
                fd = -1;
            }
        }
        if (in[1] >= 0 && fds[2].revents != 0) {
            bool done = (fds[2].revents & POLLOUT) == 0;  // the tool closed its input
            if (!done) {
                const ssize_t n = send(in[1], input.data() + fed, input.size() - fed, MSG_NOSIGNAL | MSG_DONTWAIT);
                if (n > 0)
                    fed += static_cast<size_t>(n);
                done = fed == input.size() || (n < 0 && errno != EINTR && errno != EAGAIN);
            }
            if (done) {
                close(in[1]);
                in[1] = -1;
            }
        }
    }
    closeAll();
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (cut)
        run.status = 0;
    // xorriso (1.5.4) now and then catches a SIGSEGV of its own while it
    // shuts down after its work is done (about one run in several hundred on
    // a loaded machine) and exits with 1: what it reported done is whole.
    const std::string all = run.Output();
    const size_t done = all.find("' completed successfully.");
    if (run.status == 1 && done != std::string::npos &&
        all.find("UNIX-SIGNAL:  SIGSEGV", done) != std::string::npos)
        run.status = 0;
    return run;
}

// Runs argv[0] with the further arguments, feeding input to its standard
// input; nothing goes through a shell.
inline ToolRun RunTool(const std::vector<std::string>& argv, const std::string& input = std::string())
{
    return RunToolIn(std::string(), argv, input);
}

// The first limit bytes a tool writes to standard output, for output too big
// to keep whole (an image written to "-o -"); see RunToolIn.
inline ToolRun RunToolHead(const std::vector<std::string>& argv, size_t limit)
{
    return RunToolIn(std::string(), argv, std::string(), limit);
}

// The argument vector of a text of words separated by blanks (no quoting):
// option lists kept as one text in a table of cases.
inline std::vector<std::string> Words(const std::string& text)
{
    std::vector<std::string> words;
    size_t at = 0;
    while ((at = text.find_first_not_of(' ', at)) != std::string::npos) {
        const size_t end = text.find(' ', at);
        words.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
        at = end;
    }
    return words;
}

// The command line of an argument vector, for messages.
inline std::string CommandLine(const std::vector<std::string>& argv)
{
    std::string line;
    for (const std::string& a : argv)
        line += (line.empty() ? "" : " ") + a;
    return line;
}

// RunToolIn, adding a test failure (with the command and its output) when
// the tool does not exit with 0.
inline ToolRun RunToolOkIn(const std::string& folder, const std::vector<std::string>& argv,
                           const std::string& input = std::string())
{
    ToolRun run = RunToolIn(folder, argv, input);
    EXPECT_EQ(run.status, 0) << CommandLine(argv) << (folder.empty() ? "" : " (in " + folder + ")") << "\n"
                             << run.Output();
    return run;
}

// RunTool, adding a test failure (with the command and its output) when the
// tool does not exit with 0.
inline ToolRun RunToolOk(const std::vector<std::string>& argv, const std::string& input = std::string())
{
    return RunToolOkIn(std::string(), argv, input);
}

// The Python interpreter of the checking scripts: the one CMake chose
// (QLN_PYTHON), else python3 on PATH.
inline std::string Python()
{
#ifdef QLN_PYTHON
    return QLN_PYTHON;
#else
    return "python3";
#endif
}

// The interpreter running a script file with the arguments.
inline ToolRun RunPythonFile(const std::string& path, const std::vector<std::string>& arguments = {})
{
    std::vector<std::string> argv{Python(), path};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return RunTool(argv);
}

// The interpreter running the script text with the arguments.
inline ToolRun RunPython(const std::string& script, const std::vector<std::string>& arguments = {},
                         const std::string& input = std::string())
{
    std::vector<std::string> argv{Python(), "-c", script};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return RunTool(argv, input);
}

// Extracts the ISO 9660 volume that starts at sector start of an image into
// a folder (osirrox).
inline ToolRun ExtractIso(const std::string& image, const std::string& folder, unsigned start = 0)
{
    std::vector<std::string> argv{"osirrox"};
    if (start != 0)
        argv.insert(argv.end(), {"-load", "sbsector", std::to_string(start)});
    argv.insert(argv.end(), {"-indev", image, "-extract", "/", folder});
    return RunTool(argv);
}

// Compares two folder trees (diff -r): status 0 when they are equal, the
// differences in out.
inline ToolRun DiffTrees(const std::string& expected, const std::string& actual)
{
    return RunTool({"diff", "-r", expected, actual});
}

// The whitespace-separated numbers a tool printed (decimal or 0x hex).
inline std::vector<unsigned long> ParseNumbers(const std::string& text)
{
    std::vector<unsigned long> numbers;
    size_t pos = 0;
    while (pos < text.size()) {
        char* end = nullptr;
        const unsigned long value = std::strtoul(text.c_str() + pos, &end, 0);
        if (end == text.c_str() + pos) {
            ++pos;
            continue;
        }
        numbers.push_back(value);
        pos = static_cast<size_t>(end - text.c_str());
    }
    return numbers;
}

// Whether a missing tool fails the test instead of skipping it.
inline bool ToolsRequired()
{
    const char* value = std::getenv("QLN_REQUIRE_TOOLS");
    return value != nullptr && std::string(value) == "1";
}

// The names of the tools PATH does not find, comma-separated; "python3"
// stands for Python().
inline std::string MissingTools(std::initializer_list<const char*> names)
{
    std::string missing;
    for (const char* name : names)
        if (!HaveTool(name == std::string("python3") ? Python() : name))
            missing += (missing.empty() ? "" : ", ") + std::string(name);
    return missing;
}

// The Python modules python3 cannot import ("python3" itself when it is
// missing), comma-separated. Each module is tried once per process.
inline std::string MissingPythonModules(std::initializer_list<const char*> modules)
{
    if (!HaveTool(Python()))
        return "python3";
    static std::mutex lock;
    static std::map<std::string, bool> importable;
    std::string missing;
    for (const char* module : modules) {
        std::lock_guard<std::mutex> guard(lock);
        auto found = importable.find(module);
        if (found == importable.end())
            found = importable.emplace(module, RunPython(std::string("import ") + module).Ok()).first;
        if (!found->second)
            missing += (missing.empty() ? "python3 module " : ", ") + std::string(module);
    }
    return missing;
}

}  // namespace qlntest

#define QLN_REQUIRE_MISSING_(missing)                                                                                \
    do {                                                                                                             \
        const std::string qlnMissing_ = (missing);                                                                   \
        if (!qlnMissing_.empty()) {                                                                                  \
            if (::qlntest::ToolsRequired())                                                                          \
                FAIL() << "not installed: " << qlnMissing_ << " (scripts/setup installs the tools the tests use)";   \
            GTEST_SKIP() << "not installed: " << qlnMissing_ << " (scripts/setup installs the tools the tests use)"; \
        }                                                                                                            \
    } while (0)

// Skips the calling test (fails it under QLN_REQUIRE_TOOLS=1) unless every
// named tool is on PATH. Use it in a test body or SetUp (it returns).
#define QLN_REQUIRE_TOOLS(...) QLN_REQUIRE_MISSING_(::qlntest::MissingTools({__VA_ARGS__}))
// The same for Python modules (python3 included).
#define QLN_REQUIRE_PYTHON_MODULES(...) QLN_REQUIRE_MISSING_(::qlntest::MissingPythonModules({__VA_ARGS__}))
