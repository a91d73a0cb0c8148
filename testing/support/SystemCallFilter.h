// A filter of system calls as a sandbox sets one (seccomp): each call named
// answers its error and does nothing, so that a test shows what the library
// does where flock(2) answers ENOLCK (a file system without locks) or
// fallocate(2) is refused (EPERM, ENOSYS). The filter holds for every thread
// of the process to its end: only a forked child installs it
// (RunRefusing). A call may also be caught instead (RunCatching): the
// first time it is made, a hook of the test's runs right before it, so
// that the test puts what another process does at that very instant.
#pragma once

#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <ucontext.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include <cstddef>
#include <functional>
#include <utility>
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

// The sixth argument a caught call is made again with (no call caught has
// six), which the filter lets through.
inline constexpr unsigned kCaughtCallMark = 0x51c0ffee;

// Installs the filter in this process: false when the system refuses it.
// caught: a call that raises SIGSYS instead (unless it carries the mark).
inline bool RefuseSystemCalls(const std::vector<RefusedCall>& calls, long caught = -1)
{
    std::vector<sock_filter> program;
    // Calls of another architecture's numbering are let through.
    program.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)));
    program.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kAuditArch, 1, 0));
    program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    program.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)));
    if (caught >= 0) {
        program.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<unsigned>(caught), 0, 4));
        program.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[5])));
        program.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kCaughtCallMark, 0, 1));
        program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
        program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_TRAP));
    }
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

// The hook of RunCatching's child, and whether it ran.
inline std::function<void()>& CaughtCallHook()
{
    static std::function<void()> hook;
    return hook;
}

// SIGSYS of the caught call: the hook (the first time), then the call made
// again with the mark, its answer put where the call returns it.
inline void OnCaughtCall(int, siginfo_t* info, void* context)
{
    const int saved = errno;
    if (std::function<void()> hook = std::exchange(CaughtCallHook(), nullptr))
        hook();
    auto& registers = static_cast<ucontext_t*>(context)->uc_mcontext;
#if defined(__x86_64__)
    greg_t* const r = registers.gregs;
    const long answer = syscall(info->si_syscall, r[REG_RDI], r[REG_RSI], r[REG_RDX], r[REG_R10], r[REG_R8],
                                static_cast<long>(kCaughtCallMark));
    r[REG_RAX] = answer == -1 ? -errno : answer;
#elif defined(__aarch64__)
    const long answer = syscall(info->si_syscall, registers.regs[0], registers.regs[1], registers.regs[2],
                                registers.regs[3], registers.regs[4], static_cast<long>(kCaughtCallMark));
    registers.regs[0] = answer == -1 ? -errno : answer;
#endif
    errno = saved;
}

// Runs body in a forked child where the call numbered caught runs hook
// right before it the first time it is made (hook may make any other
// call), and the calls refused answer their errors: the child's exit status
// as RunRefusing's.
inline int RunCatching(long caught, const std::function<void()>& hook, const std::vector<RefusedCall>& refused,
                       const std::function<int()>& body)
{
    const pid_t child = ForkAlone();
    if (child == 0) {
        CaughtCallHook() = hook;
        struct sigaction action {};
        action.sa_sigaction = OnCaughtCall;
        action.sa_flags = SA_SIGINFO;
        const bool ready = sigaction(SIGSYS, &action, nullptr) == 0 && RefuseSystemCalls(refused, caught);
        _exit(ready ? body() : 77);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

}  // namespace qlntest
