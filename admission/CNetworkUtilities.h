// CNetworkUtilities: the admission program's only access to the local
// computer's account directory.
//
// The directory is the local account files: users from /etc/passwd and
// groups from /etc/group, read afresh by every listing (fgetpwent and
// fgetgrent, so NSS sources such as LDAP are never listed or changed). Changes
// go through the system's account tools, groupadd, groupdel and gpasswd, run
// with argument vectors (ToolRunner), which keep /etc/gshadow in step and take
// the account files' locks. Tests move the directory by mounting a scratch
// folder over /etc in a mount namespace of their own.
//
// The local computer is the only container there is: it counts as a
// workgroup of its own whose name is the host name. The domain set by
// SetDomain never changes the container.
//
// Group names are compared exactly: Linux group names are case-sensitive, and
// "burner" and "Burner" can be two different groups.
//
// Every change checks first that the process runs as root and that each name
// passes IsValidAccountName; any failure answers false and leaves its reason
// in GetLastErrorText. Single-threaded: one object is used by one thread at a
// time.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

// Results of GetJoinInformation.
enum JoinStatus : int {
    JoinQueryFailed = 0,
    JoinStatusUnknown = 1,
    JoinNotJoined = 2,
    JoinWorkgroup = 3,
    JoinDomain = 4,
};

class CNetworkUtilities {
public:
    static constexpr const char* kAccountFolder = "/etc/";

    CNetworkUtilities() = default;
    virtual ~CNetworkUtilities() = default;

    // Stores the domain name and drops the binding, so that the next
    // operation connects again.
    void SetDomain(const std::string& name);
    const std::string& GetDomain() const { return m_domain; }

    // JoinWorkgroup with the host name as the workgroup's name, or
    // JoinQueryFailed when the host name cannot be had.
    int GetJoinInformation(std::string& name);
    // Binds the account files: true when both can be read.
    bool Connect();

    // Append the names of all groups; of the users with a user id in
    // UID_MIN..UID_MAX of /etc/login.defs (people, not system accounts); of
    // a group's members (its member list, then the users whose primary group
    // it is). False only when the directory cannot be read; an unknown group
    // has no members.
    bool GetGroups(std::vector<std::string>& out);
    bool GetAllUsers(std::vector<std::string>& out);
    bool GetGroupMembers(const std::string& group, std::vector<std::string>& out);

    // The description has no place in /etc/group and is not kept.
    bool CreateGroup(const std::string& name, const std::string& description);
    bool DeleteGroup(const std::string& name);
    bool AddOrRemoveMember(const std::string& group, const std::string& user, bool add);

    // The reason of the last failed operation.
    const std::string& GetLastErrorText() const { return m_lastError; }

private:
    struct FileCloser {
        void operator()(std::FILE* file) const { std::fclose(file); }
    };
    using FilePointer = std::unique_ptr<std::FILE, FileCloser>;

    static FilePointer OpenAccountFile(const std::string& folder, const char* name);
    bool EnsureConnected();
    // One of the account files, open for reading; null (with the reason
    // kept) when the directory cannot be had or the file cannot be read.
    FilePointer OpenDirectoryFile(const char* name);
    // Looks a group up: found, and its members appended. False when the
    // directory cannot be read.
    bool ReadGroup(const std::string& group, bool& found, std::vector<std::string>& members);
    bool Fail(const std::string& reason);
    // Checks before a change: root, then every name.
    bool MayChange(const std::vector<std::string>& names);
    bool RunAccountTool(const std::string& program, const std::vector<std::string>& args);

    std::string m_domain;         // the workgroup's name once connected
    std::string m_containerPath;  // the folder of the account files
    bool m_connected = false;
    std::string m_lastError;
};

// Appends the names of the workgroups and domains that can be browsed: here
// only the local computer's own workgroup. True when it could be named.
bool EnumNetworkDomains(std::vector<std::string>& out);
