// The account directory against a scratch /etc, confirmed by getent, id and
// grpck, which nobody here wrote.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include "EtcSandbox.h"
#include "admission/CNetworkUtilities.h"
#include "testing/support/ForkAlone.h"

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

namespace {

// Members are constructed in the order of declaration, so the scratch /etc is already mounted when
// m_directory is made, and it is unmounted only after m_directory is gone. GoogleTest builds a new
// fixture for each test, so no test sees the account changes of another.
class DirectoryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QLN_REQUIRE_TOOLS("getent", "id", "grpck");
        // The sandbox constructor reports failure only through Error(). A fatal failure here keeps
        // the test body from running, so no test changes accounts without the scratch copy in
        // place.
        ASSERT_EQ(m_sandbox.Error(), "");
    }

    // The group's line as getent shows it, empty when it does not exist.
    static std::string GroupLine(const std::string& group)
    {
        const qlntest::ToolRun result = EtcSandbox::GetentGroup(group);
        // A failed getent and a missing group both give the empty string. Where the difference
        // matters, look at the exit status, as the deletion test does.
        return result.Ok() ? result.out : std::string();
    }

    static void ExpectConsistent()
    {
        const qlntest::ToolRun check = EtcSandbox::GroupCheck();
        EXPECT_TRUE(check.Ok()) << check.Output();
    }

    EtcSandbox m_sandbox;
    CNetworkUtilities m_directory;
};

std::string HostName()
{
    utsname system{};
    uname(&system);
    return system.nodename;
}

TEST_F(DirectoryTest, ListsLocalUsersGroupsAndMembers)
{
    std::vector<std::string> users;
    ASSERT_TRUE(m_directory.GetAllUsers(users));
    // People only: root, daemon and nobody are outside UID_MIN..UID_MAX.
    EXPECT_THAT(users, ElementsAre("alice", "bob", "carol"));

    std::vector<std::string> groups;
    ASSERT_TRUE(m_directory.GetGroups(groups));
    // The order is that of the lines in the sandbox's group file, not alphabetical.
    EXPECT_THAT(groups, ElementsAre("root", "daemon", "cdrom", "users", "nogroup", "alice", "bob", "carol"));

    std::vector<std::string> members;
    ASSERT_TRUE(m_directory.GetGroupMembers("cdrom", members));
    EXPECT_THAT(members, ElementsAre("alice"));
    // The list is emptied before each reuse so that names from the previous query cannot satisfy
    // the next check.
    members.clear();
    // A primary group has its user as a member, as id shows it.
    ASSERT_TRUE(m_directory.GetGroupMembers("bob", members));
    // The sandbox's group line for bob has no member at all; he is found because his passwd line
    // carries the group number 1002, which is that of the group bob.
    EXPECT_THAT(members, ElementsAre("bob"));
    // Unknown groups, and names in another case, have no members.
    for (const char* unknown : {"nosuchgroup", "CDROM"}) {
        members.clear();
        // An unknown group counts as a successful query with an empty result, so callers cannot
        // use the return value to test whether a group exists.
        EXPECT_TRUE(m_directory.GetGroupMembers(unknown, members));
        EXPECT_THAT(members, IsEmpty()) << unknown;
    }

    std::string name;
    EXPECT_EQ(m_directory.GetJoinInformation(name), JoinWorkgroup);
    EXPECT_EQ(name, HostName());
    std::vector<std::string> domains;
    EXPECT_TRUE(EnumNetworkDomains(domains));
    EXPECT_THAT(domains, ElementsAre(HostName()));
    // Another domain may be set, but after Connect the directory still answers with the name of
    // this computer.
    m_directory.SetDomain("ELSEWHERE");
    EXPECT_TRUE(m_directory.Connect());
    EXPECT_EQ(m_directory.GetDomain(), HostName());
}

TEST_F(DirectoryTest, CreatesFillsEmptiesAndDeletesTheGroup)
{
    ASSERT_EQ(GroupLine("Burner"), "");
    ASSERT_TRUE(m_directory.CreateGroup("Burner", "DVD Burner Group")) << m_directory.GetLastErrorText();
    // The expression has to match the whole line, so the new group starts with nothing after its
    // last colon.
    EXPECT_THAT(GroupLine("Burner"), ::testing::MatchesRegex("Burner:x:[0-9]+:\n"));
    ExpectConsistent();

    ASSERT_TRUE(m_directory.AddOrRemoveMember("Burner", "alice", true)) << m_directory.GetLastErrorText();
    ASSERT_TRUE(m_directory.AddOrRemoveMember("Burner", "bob", true)) << m_directory.GetLastErrorText();
    // The leading colon and the line end enclose the member field, so an extra name or another
    // order would fail the match.
    EXPECT_THAT(GroupLine("Burner"), HasSubstr(":alice,bob\n"));
    // The id tool works out a user's groups by itself, so it confirms the membership from the
    // user's side, while getent shows it from the group's side.
    EXPECT_THAT(EtcSandbox::Id("alice").out, HasSubstr("(Burner)"));
    EXPECT_THAT(EtcSandbox::Id("bob").out, HasSubstr("(Burner)"));
    EXPECT_THAT(EtcSandbox::Id("carol").out, Not(HasSubstr("(Burner)")));
    std::vector<std::string> members;
    ASSERT_TRUE(m_directory.GetGroupMembers("Burner", members));
    EXPECT_THAT(members, ElementsAre("alice", "bob"));
    ExpectConsistent();

    ASSERT_TRUE(m_directory.AddOrRemoveMember("Burner", "alice", false)) << m_directory.GetLastErrorText();
    EXPECT_THAT(GroupLine("Burner"), HasSubstr(":bob\n"));
    EXPECT_THAT(EtcSandbox::Id("alice").out, Not(HasSubstr("(Burner)")));
    ASSERT_TRUE(m_directory.AddOrRemoveMember("Burner", "bob", false)) << m_directory.GetLastErrorText();
    members.clear();
    ASSERT_TRUE(m_directory.GetGroupMembers("Burner", members));
    EXPECT_THAT(members, IsEmpty());
    ExpectConsistent();

    ASSERT_TRUE(m_directory.DeleteGroup("Burner")) << m_directory.GetLastErrorText();
    // Only the status tells a group that is gone from a getent that failed for another reason;
    // GroupLine would return an empty string for both.
    EXPECT_EQ(EtcSandbox::GetentGroup("Burner").status, 2);  // getent: key not found
    ExpectConsistent();
}

// Each row must return false and leave a fitting reason. The rows cover names refused for their
// form, then valid names that do not fit the accounts present, such as a missing user or an
// existing group.
TEST_F(DirectoryTest, FailedChangesAreReportedAndChangeNothing)
{
    struct Case {
        const char* what;
        std::function<bool(CNetworkUtilities&)> change;
        const char* reason;
    };
    const Case cases[] = {
            {"option as group", [](auto& d) { return d.CreateGroup("-rf", ""); }, "not a valid"},
            {"blank in a group", [](auto& d) { return d.CreateGroup("a b", ""); }, "not a valid"},
            {"shell text", [](auto& d) { return d.CreateGroup("$(reboot)", ""); }, "not a valid"},
            {"number", [](auto& d) { return d.DeleteGroup("1001"); }, "not a valid"},
            {"too long", [](auto& d) { return d.CreateGroup(std::string(33, 'a'), ""); }, "not a valid"},
            {"colon in a user", [](auto& d) { return d.AddOrRemoveMember("cdrom", "x:y", true); }, "not a valid"},
            {"missing user", [](auto& d) { return d.AddOrRemoveMember("cdrom", "zed", true); },
             "user 'zed' does not exist"},
            {"missing group", [](auto& d) { return d.AddOrRemoveMember("nogrp", "bob", true); },
             "group 'nogrp' does not exist"},
            {"other case", [](auto& d) { return d.AddOrRemoveMember("CDROM", "bob", true); },
             "group 'CDROM' does not exist"},
            {"not a member", [](auto& d) { return d.AddOrRemoveMember("cdrom", "bob", false); }, "not a member"},
            {"delete missing", [](auto& d) { return d.DeleteGroup("nogrp"); }, "does not exist"},
            {"create existing", [](auto& d) { return d.CreateGroup("cdrom", ""); }, "already exists"},
    };
    std::string before = GroupLine("cdrom");
    for (const Case& c : cases) {
        EXPECT_FALSE(c.change(m_directory)) << c.what;
        // All rows share one directory object, so a reason left over from an earlier row is
        // noticed wherever the expected texts differ.
        EXPECT_THAT(m_directory.GetLastErrorText(), HasSubstr(c.reason)) << c.what;
    }
    EXPECT_EQ(GroupLine("cdrom"), before);
    // Neither adding a member to the missing group nor deleting it may bring it into being.
    EXPECT_EQ(GroupLine("nogrp"), "");
    ExpectConsistent();
}

TEST_F(DirectoryTest, ChangesNeedRoot)
{
    // Root is given up in a child process only, because the test process needs it afterwards to
    // unmount the scratch /etc.
    pid_t child = qlntest::ForkAlone();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The group ids go first: once the user id is no longer root, the process may not change
        // its group ids any more. Setting the real, effective and saved ids together leaves no way
        // back to root.
        if (setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0)
            _exit(2);
        CNetworkUtilities directory;
        std::vector<std::string> users;
        bool listed = directory.GetAllUsers(users) && users.size() == 3;
        // The operands run from left to right, so the error text is read right after CreateGroup
        // and before the next call can replace it.
        bool refused = !directory.CreateGroup("Burner", "") &&
                       directory.GetLastErrorText().find("root") != std::string::npos &&
                       !directory.AddOrRemoveMember("cdrom", "bob", true);
        // Leaving through _exit skips the destructors and GoogleTest's own shutdown in the child.
        // The status carries the result: 0 when both checks hold, 1 when one fails, 2 when the ids
        // could not be changed.
        _exit(listed && refused ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // A child ended by a signal has no exit status, so this has to hold before the status is read.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "as another user: listing works, changes are refused with a reason";
    EXPECT_EQ(GroupLine("Burner"), "");
}

}  // namespace
