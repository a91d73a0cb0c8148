// The program Gatelist as a process: its refusals, and a second instance
// next to a running first one on an Xvfb display.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <sysexits.h>
#include <thread>

#include "EtcSandbox.h"
#include "TestDisplay.h"
#include "admission/ToolRunner.h"
#include "testing/support/OutsideTools.h"

using ::testing::HasSubstr;

namespace {

constexpr const char* kGatelist = QLN_GATELIST_PATH;

// Whether the process holds a flock, as /proc/locks shows it ("1: FLOCK
// ADVISORY WRITE <pid> ..."): looking does not take the lock.
bool HoldsFlock(pid_t process)
{
    std::ifstream locks("/proc/locks");
    std::string line;
    while (std::getline(locks, line)) {
        std::istringstream fields(line);
        std::string number, kind, mode, access;
        pid_t holder = 0;
        if (fields >> number >> kind >> mode >> access >> holder && kind == "FLOCK" && holder == process)
            return true;
    }
    return false;
}

TEST(Gatelist, RefusesToRunWithoutRoot)
{
    QLN_REQUIRE_TOOLS("setpriv");
    // The program's own runner wants a full path and hands on a fixed environment.
    ToolResult result = ToolRunner::Run(qlntest::FindTool("setpriv"),
                                        {"--reuid=65534", "--regid=65534", "--clear-groups", "--", kGatelist});
    EXPECT_EQ(result.exitStatus, EX_NOPERM);
    EXPECT_THAT(result.errors, HasSubstr("only root may change the local groups"));
}

TEST(Gatelist, SecondInstanceOfTheUserIsRefused)
{
    QLN_REQUIRE_TOOLS("Xvfb", "timeout");
    EtcSandbox sandbox;
    ASSERT_EQ(sandbox.Error(), "");
    ASSERT_NE(TestDisplay::App(), nullptr) << TestDisplay::Error();
    std::string runtime = sandbox.ScratchFolder() + "/run";
    ASSERT_EQ(mkdir(runtime.c_str(), 0700), 0);
    std::vector<std::string> environment = ToolRunner::DefaultEnvironment();
    environment.push_back("DISPLAY=" + TestDisplay::Name());
    environment.push_back("XDG_RUNTIME_DIR=" + runtime);

    // The first instance shows its dialog and keeps running.
    std::vector<char*> envp;
    for (std::string& entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    const char* argv[] = {kGatelist, nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    pid_t first = -1;
    ASSERT_EQ(posix_spawn(&first, kGatelist, &actions, nullptr, const_cast<char**>(argv), envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);

    bool held = false;
    for (int i = 0; i < 200 && !held; ++i) {
        held = HoldsFlock(first);
        if (!held)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (held)
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    int status = 0;
    bool running = waitpid(first, &status, WNOHANG) == 0;
    EXPECT_TRUE(held && running) << "the first instance ended early or took no lock";

    // A second instance that wrongly ran would show its dialog: it gets a
    // time limit (timeout answers 124 then).
    ToolResult second =
            running ? ToolRunner::Run(qlntest::FindTool("timeout"), {"20", kGatelist}, environment) : ToolResult{};
    EXPECT_EQ(second.exitStatus, EX_TEMPFAIL);
    EXPECT_THAT(second.errors, HasSubstr("running already"));

    if (running) {
        kill(first, SIGTERM);
        ASSERT_EQ(waitpid(first, &status, 0), first);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
    }
}

}  // namespace
