/*
 * Answers questions about users and groups by parsing the account files, and changes groups by
 * running the account tools. Listings obtain their stream from OpenDirectoryFile, which connects
 * on first use and opens the file anew, so nothing is cached between calls. A change passes
 * MayChange and then reaches RunAccountTool; for memberships, both names are looked up in between.
 * Fail stores the reason and returns false, so a method can report and leave in one statement.
 */
#include "admission/CNetworkUtilities.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <grp.h>
#include <memory>
#include <pwd.h>
#include <sstream>
#include <sys/utsname.h>
#include <unistd.h>

#include "admission/AccountName.h"
#include "admission/ToolRunner.h"

namespace {

constexpr const char* kGroupAdd = "/usr/sbin/groupadd";
constexpr const char* kGroupDel = "/usr/sbin/groupdel";
constexpr const char* kGroupPasswd = "/usr/bin/gpasswd";

// The range of user ids of people, as useradd hands them out
// (login.defs(5); these are its defaults).
struct UserIdRange {
    unsigned long min = 1000;
    unsigned long max = 60000;
};

// The folder must end in a slash, as the file name is simply appended. A missing file yields no
// lines and leaves the defaults 1000 to 60000; if a key is repeated, its last line wins.
UserIdRange ReadUserIdRange(const std::string& folder)
{
    UserIdRange range;
    std::ifstream defs(folder + "login.defs");
    std::string line;
    while (std::getline(defs, line)) {
        std::istringstream words(line);
        std::string key;
        unsigned long value = 0;
        // The order of the tests matters: front() may be called only once a word has been read. A
        // blank line, a comment or a key without a number is skipped.
        if (!(words >> key) || key.front() == '#' || !(words >> value))
            continue;
        if (key == "UID_MIN")
            range.min = value;
        else if (key == "UID_MAX")
            range.max = value;
    }
    return range;
}

// The name with control characters shown as '?', for messages.
std::string Printable(const std::string& name)
{
    std::string text = name;
    for (char& c : text) {
        // Without the cast, bytes from 0x80 up would be negative where char is signed, and UTF-8
        // letters would turn into question marks.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            c = '?';
    }
    return text;
}

}  // namespace

// The stored name lasts only until the next Connect, which writes the host name over it.
void CNetworkUtilities::SetDomain(const std::string& name)
{
    m_domain = name;
    m_connected = false;
}

int CNetworkUtilities::GetJoinInformation(std::string& name)
{
    utsname system{};
    if (uname(&system) != 0 || system.nodename[0] == '\0')
        return JoinQueryFailed;
    name = system.nodename;
    return JoinWorkgroup;
}

bool CNetworkUtilities::Connect()
{
    // Cleared first, so that a failed reconnect leaves the object unconnected and the next
    // operation tries again.
    m_connected = false;
    std::string joinName;
    int status = GetJoinInformation(joinName);
    if (status != JoinWorkgroup && status != JoinDomain)
        return Fail("the name of the local computer cannot be had");
    m_containerPath = kAccountFolder;
    m_domain = joinName;
    for (const char* file : {"passwd", "group"}) {
        // This open is only a probe: the temporary pointer closes the file at once, and later
        // reads open their own stream.
        if (!OpenAccountFile(m_containerPath, file))
            return Fail("the account file " + m_containerPath + file + " cannot be read");
    }
    m_connected = true;
    return true;
}

CNetworkUtilities::FilePointer CNetworkUtilities::OpenAccountFile(const std::string& folder, const char* name)
{
    // The "e" in the mode sets close-on-exec, so a program started meanwhile does not inherit the
    // stream.
    return FilePointer(std::fopen((folder + name).c_str(), "re"));
}

bool CNetworkUtilities::EnsureConnected() { return m_connected || Connect(); }

CNetworkUtilities::FilePointer CNetworkUtilities::OpenDirectoryFile(const char* name)
{
    if (!EnsureConnected())
        return nullptr;
    FilePointer file = OpenAccountFile(m_containerPath, name);
    // An earlier successful Connect does not guarantee this open, since the file may have gone or
    // changed its permissions since then.
    if (!file)
        Fail("the account file " + m_containerPath + name + " cannot be read");
    return file;
}

bool CNetworkUtilities::Fail(const std::string& reason)
{
    m_lastError = reason;
    return false;
}

bool CNetworkUtilities::GetGroups(std::vector<std::string>& out)
{
    FilePointer file = OpenDirectoryFile("group");
    if (!file)
        return false;
    // fgetgrent reuses one static entry, so the name has to be copied before the next call.
    while (group* entry = fgetgrent(file.get()))
        out.emplace_back(entry->gr_name);
    return true;
}

bool CNetworkUtilities::GetAllUsers(std::vector<std::string>& out)
{
    FilePointer file = OpenDirectoryFile("passwd");
    if (!file)
        return false;
    UserIdRange people = ReadUserIdRange(m_containerPath);
    while (passwd* entry = fgetpwent(file.get())) {
        if (entry->pw_uid >= people.min && entry->pw_uid <= people.max)
            out.emplace_back(entry->pw_name);
    }
    return true;
}

// Members are appended, and the duplicate check covers whatever the vector already holds, so
// callers pass an empty one. If group 990 lists ann, and both ann and bob have 990 as primary
// group, the result is ann, bob.
bool CNetworkUtilities::ReadGroup(const std::string& groupName, bool& found, std::vector<std::string>& members)
{
    found = false;
    FilePointer groups = OpenDirectoryFile("group");
    FilePointer users = groups ? OpenDirectoryFile("passwd") : nullptr;
    if (!users)
        return false;
    gid_t id = 0;
    while (group* entry = fgetgrent(groups.get())) {
        if (groupName == entry->gr_name) {
            for (char** member = entry->gr_mem; *member != nullptr; ++member)
                members.emplace_back(*member);
            id = entry->gr_gid;
            found = true;
            break;
        }
    }
    // Users whose primary group it is are members too, though the group
    // file does not list them.
    while (passwd* entry = fgetpwent(users.get())) {
        // Without the test of found, an unknown group would keep id 0 and collect the users whose
        // primary group is 0.
        if (found && entry->pw_gid == id && std::find(members.begin(), members.end(), entry->pw_name) == members.end())
            members.emplace_back(entry->pw_name);
    }
    return true;
}

bool CNetworkUtilities::GetGroupMembers(const std::string& groupName, std::vector<std::string>& out)
{
    bool found = false;
    std::vector<std::string> members;
    if (!ReadGroup(groupName, found, members))
        return false;
    // Collecting in a local vector first leaves the caller's list untouched on failure and keeps
    // its older entries out of the duplicate check.
    out.insert(out.end(), members.begin(), members.end());
    return true;
}

bool CNetworkUtilities::MayChange(const std::vector<std::string>& names)
{
    if (geteuid() != 0)
        return Fail("changing the local groups needs root rights (this program runs as user id " +
                    std::to_string(geteuid()) + ")");
    for (const std::string& name : names) {
        // The names later become arguments of a program running as root, so they are checked
        // before anything is started. A refused name may hold control characters, hence Printable
        // in the message.
        if (!IsValidAccountName(name))
            return Fail(std::string(1, '\'').append(Printable(name)).append("' is not a valid user or group name"));
    }
    return true;
}

bool CNetworkUtilities::RunAccountTool(const std::string& program, const std::vector<std::string>& args)
{
    ToolResult result = ToolRunner::Run(program, args);
    if (result.Succeeded())
        return true;
    return Fail(result.Describe(program));
}

bool CNetworkUtilities::CreateGroup(const std::string& name, const std::string& /*description*/)
{
    if (!MayChange({name}))
        return false;
    return RunAccountTool(kGroupAdd, {name});
}

bool CNetworkUtilities::DeleteGroup(const std::string& name)
{
    if (!MayChange({name}))
        return false;
    return RunAccountTool(kGroupDel, {name});
}

bool CNetworkUtilities::AddOrRemoveMember(const std::string& groupName, const std::string& userName, bool add)
{
    if (!MayChange({groupName, userName}))
        return false;
    bool found = false;
    std::vector<std::string> members;
    if (!ReadGroup(groupName, found, members))
        return false;
    // ReadGroup also succeeds for an unknown group, so its absence has to be tested separately
    // here.
    if (!found)
        return Fail("group '" + groupName + "' does not exist");
    FilePointer users = OpenDirectoryFile("passwd");
    if (!users)
        return false;
    found = false;
    while (passwd* entry = fgetpwent(users.get()))
        found = found || userName == entry->pw_name;
    if (!found)
        return Fail("user '" + userName + "' does not exist");
    // gpasswd takes the user as the option's value and the group last.
    return RunAccountTool(kGroupPasswd, {add ? "-a" : "-d", userName, groupName});
}

// Asks for the host name without connecting, so it works even when the account files cannot be
// read.
bool EnumNetworkDomains(std::vector<std::string>& out)
{
    CNetworkUtilities local;
    std::string name;
    int status = local.GetJoinInformation(name);
    if (status != JoinWorkgroup && status != JoinDomain)
        return false;
    out.push_back(name);
    return true;
}
