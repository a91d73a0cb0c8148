// EtcSandbox: runs a test against a scratch account directory. The test
// process moves into a mount namespace of its own (once per process) and
// mounts a scratch copy of /etc over /etc, with its own passwd, shadow, group
// and gshadow files and an nsswitch.conf that reads only them, so that the
// real account tools, getent and id work on the copy and the machine's files
// stay untouched. Needs root; the mount and the copy go with the object.
//
// Users of the copy: root, daemon, nobody and the people alice (1001), bob
// (1002) and carol (1003), each with a primary group of the same name; alice
// is a member of cdrom. The account tools come from PATH: a test names them
// with QLN_REQUIRE_TOOLS.
#pragma once

#include <string>

#include "testing/support/OutsideTools.h"
#include "testing/support/ScratchDir.h"

class EtcSandbox {
public:
    EtcSandbox();
    ~EtcSandbox();
    EtcSandbox(const EtcSandbox&) = delete;
    EtcSandbox& operator=(const EtcSandbox&) = delete;

    // Empty when the sandbox is in place, else what went wrong.
    const std::string& Error() const { return m_error; }
    // A scratch folder of the test's own (for lock files and the like).
    std::string ScratchFolder() const { return m_folder.Path().string(); }

    // The tools that confirm a change (found through PATH): getent group
    // NAME, id USER, grpck -r.
    static qlntest::ToolRun GetentGroup(const std::string& group);
    static qlntest::ToolRun Id(const std::string& user);
    static qlntest::ToolRun GroupCheck();

private:
    ScratchDir m_folder;  // holds etc/ and is free for the test's files
    bool m_mounted = false;
    std::string m_error;
};
