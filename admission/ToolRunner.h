// Runs a system tool as a child process: an absolute program path and its
// arguments as an argument vector, handed to the program as they are. No
// shell is involved, so no character of an argument changes what runs.
//
// The child gets /dev/null as its input, a fixed environment (by default
// only PATH and LC_ALL=C, so neither the caller's environment nor its locale
// reaches a tool that runs as root) and no descriptor of the caller but its
// output and error streams, which are captured (up to 64 KiB each; the rest
// is read and dropped so the child never blocks on a full pipe).
#pragma once

#include <string>
#include <vector>

struct ToolResult {
    bool started = false;  // the program could be started
    int exitStatus = -1;   // its exit status; -1 when it did not exit normally
    std::string output;    // what it wrote to its output stream
    std::string errors;    // what it wrote to its error stream

    bool Succeeded() const { return started && exitStatus == 0; }
    // The error stream without trailing line ends; when it is empty, a line
    // that names the program and how it ended.
    std::string Describe(const std::string& program) const;
};

class ToolRunner {
public:
    static std::vector<std::string> DefaultEnvironment();

    // Runs program (an absolute path) with args (without the program name)
    // and waits for its end.
    static ToolResult Run(const std::string& program, const std::vector<std::string>& args,
                          const std::vector<std::string>& environment = DefaultEnvironment());
};
