// XvfbServer: an X server of the test process's own, started on first use
// (Xvfb picks a free display itself and reports it) and stopped when the
// process ends. Toolkit applications of the tests connect to Name().
#pragma once

#include <string>
#include <sys/types.h>

namespace Testing {

class XvfbServer {
public:
    // The one server of the process, started on first call.
    static XvfbServer& Instance();

    // ":N"; empty when the server could not be started (see Error).
    const std::string& Name() const { return name_; }
    const std::string& Error() const { return error_; }

    ~XvfbServer();
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

private:
    XvfbServer();

    pid_t server_ = -1;
    std::string name_;
    std::string error_;
};

}  // namespace Testing
