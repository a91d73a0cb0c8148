// A filter of system calls as a sandbox sets one (seccomp): each call named
// answers its error and does nothing, so that a test shows what the library
// does where flock(2) answers ENOLCK (a file system without locks) or
// fallocate(2) is refused (EPERM, ENOSYS). The filter holds for every thread
// of the process to its end: only a forked child installs it
// (RunRefusing).
#pragma once

#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <functional>
#include <vector>

#include "testing/support/ForkAlone.h"

namespace qlntest {

struct RefusedCall {
    long number;  // SYS_flock, SYS_fallocate, ...
    int error;    // what it answers
};

#if defined(__x86_64__)
inline constexpr unsigned kAuditArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
inline constexpr unsigned kAuditArch = AUDIT_ARCH_AARCH64;
#endif

// Installs the filter in this process: false when the system refuses it.
inline bool RefuseSystemCalls(const std::vector<RefusedCall>& calls)
{
    std::vector<sock_filter> program;
    // Calls of another architecture's numbering are let through.
    program.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)));
    program.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kAuditArch, 1, 0));
    program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    program.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)));
    for (const RefusedCall& call : calls) {
        program.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<unsigned>(call.number), 0, 1));
        program.push_back(
                BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (static_cast<unsigned>(call.error) & SECCOMP_RET_DATA)));
    }
    program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    const sock_fprog filter{static_cast<unsigned short>(program.size()), program.data()};
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, SECCOMP_FILTER_FLAG_TSYNC, &filter) == 0;
}

// Runs body in a forked child under the filter: the child's exit status
// (body's answer), 77 when the filter could not be installed, -1 when the
// child did not end by itself. body must not leave gtest failures behind:
// it answers what it found.
inline int RunRefusing(const std::vector<RefusedCall>& calls, const std::function<int()>& body)
{
    const pid_t child = ForkAlone();
    if (child == 0)
        _exit(RefuseSystemCalls(calls) ? body() : 77);
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

}  // namespace qlntest
