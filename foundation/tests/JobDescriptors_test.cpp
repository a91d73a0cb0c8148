#include "foundation/JobDescriptors.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "testing/support/ForkAlone.h"
#include "testing/support/ScratchDir.h"

namespace {

// What a child forked while a job holds its image's descriptor (locked with
// flock) keeps: the held descriptor is /dev/null there, another one is as it
// was, and once the parent has closed its copy the image's lock is free
// while the child still lives.
TEST(JobDescriptorsTest, AForkedChildKeepsNoHeldDescriptorNorItsLock)
{
    ScratchDir dir;
    const std::string image = dir.Write("image.iso", "image");
    const std::string other = dir.Write("other.txt", "other");
    const int held = open(image.c_str(), O_RDWR | O_CLOEXEC);
    const int kept = open(other.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_GE(kept, 0);
    ASSERT_EQ(0, flock(held, LOCK_EX | LOCK_NB));
    JobDescriptors::Hold(held);
    int seen[2], go[2];
    ASSERT_EQ(0, pipe(seen));
    ASSERT_EQ(0, pipe(go));
    const pid_t child = qlntest::ForkAlone();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // What the child finds: 'n' the held descriptor is /dev/null and the
        // other one the file it was; 'x' otherwise.
        struct stat heldStatus {
        }, keptStatus{};
        const bool replaced = fstat(held, &heldStatus) == 0 && S_ISCHR(heldStatus.st_mode);
        const bool untouched = fstat(kept, &keptStatus) == 0 && S_ISREG(keptStatus.st_mode);
        const char answer = replaced && untouched ? 'n' : 'x';
        char byte;
        if (write(seen[1], &answer, 1) != 1 || read(go[0], &byte, 1) != 1)
            _exit(2);
        _exit(0);
    }
    char answer = 0;
    ASSERT_EQ(1, read(seen[0], &answer, 1));
    EXPECT_EQ('n', answer);
    JobDescriptors::Release(held);
    close(held);
    // Another job takes the image while the child lives.
    const int next = open(image.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(next, 0);
    EXPECT_EQ(0, flock(next, LOCK_EX | LOCK_NB));
    close(next);
    ASSERT_EQ(1, write(go[1], "g", 1));
    int status = 0;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    for (const int fd : {kept, seen[0], seen[1], go[0], go[1]})
        close(fd);
}

// A fork begun on another thread while a thread opens or closes a held
// descriptor (a NoFork span) completes only once that span has ended; one
// made within a span of its own thread does not wait for it.
TEST(JobDescriptorsTest, AForkWaitsForTheSpansOfOtherThreads)
{
    // The process has two threads at each fork: its child execs at once.
    const auto forkAndWait = [] {
        // fork-execs: the child execs /bin/true at once.
        const pid_t child = fork();
        if (child == 0) {
            char* const argv[] = {const_cast<char*>("true"), nullptr};
            execve("/bin/true", argv, environ);
            _exit(127);
        }
        int status = 1;
        return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    };
    std::atomic<bool> forked{false};
    std::thread forker;
    {
        const JobDescriptors::NoFork span;
        forker = std::thread([&] { forked = forkAndWait(); });
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_FALSE(forked.load());
        const JobDescriptors::NoFork nested;
        EXPECT_TRUE(forkAndWait());
    }
    forker.join();
    EXPECT_TRUE(forked.load());
}

// ---- a fork from a signal handler at every instruction of a span ---------

#if defined(__x86_64__)

// What the traced child does between its stops: one span entered and left.
[[gnu::noinline]] void EnterAndLeaveASpan()
{
    const JobDescriptors::NoFork span;
    asm volatile("" ::: "memory");
}

// Where each pass of the traced child stops for the tracer, and where it
// ends.
[[gnu::noinline]] void Breakpoint() { asm volatile("int3"); }
[[gnu::noinline]] void PassEnded() { asm volatile("" ::: "memory"); }

// Set in the child that the signal handler forks.
volatile sig_atomic_t g_forkedByHandler = 0;

// The host's handler of the signal: a fork whose child goes on from where
// the signal came (the rest of the span), then makes a span of its own and
// ends. The traced child that forks has one thread (ForkAlone forked it,
// and it starts none); the handler cannot count them (a handler may not
// allocate).
void ForkFromTheHandler(int)
{
    const int saved = errno;
    // fork-one-thread: the traced child that gets the signal starts no thread.
    const pid_t child = fork();
    if (child == 0) {
        g_forkedByHandler = 1;
        return;
    }
    int status = 0;
    while (child > 0 && waitpid(child, &status, 0) < 0 && errno == EINTR) {}
    if (child < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        _exit(4);
    errno = saved;
}

[[noreturn]] void SteppedChild()
{
    struct sigaction action {};
    action.sa_handler = &ForkFromTheHandler;
    // A group of its own, which the tracer ends whole, with the children of
    // a fork that hangs.
    if (setpgid(0, 0) != 0 || sigaction(SIGUSR1, &action, nullptr) != 0 ||
        ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0)
        _exit(2);
    for (;;) {
        if (g_forkedByHandler) {
            EnterAndLeaveASpan();
            _exit(0);
        }
        Breakpoint();
        EnterAndLeaveASpan();
        PassEnded();
    }
}

// The traced child, ended whole (with its group) when one of its passes
// takes more than a few seconds.
class Tracee {
public:
    explicit Tracee(pid_t pid) : pid_(pid), watchdog_([this] { Watch(); }) {}
    ~Tracee()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            ended_ = true;
        }
        changed_.notify_all();
        watchdog_.join();
        kill(-pid_, SIGKILL);
        kill(pid_, SIGKILL);  // also before it made its group
        int status = 0;
        waitpid(pid_, &status, 0);
    }

    // A pass begins: the watchdog's deadline moves on.
    void PassBegins()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        deadline_ = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    }

    // The next trap (a breakpoint or a step): SIGTRAP, or 0 when the child
    // ended (the end of a child of its signal handler's fork is let
    // through).
    int NextTrap()
    {
        for (;;) {
            int status = 0;
            if (waitpid(pid_, &status, 0) != pid_ || !WIFSTOPPED(status))
                return 0;
            if (WSTOPSIG(status) != SIGCHLD)
                return WSTOPSIG(status);
            if (ptrace(PTRACE_CONT, pid_, nullptr, nullptr) != 0)
                return 0;
        }
    }

    bool Step() { return ptrace(PTRACE_SINGLESTEP, pid_, nullptr, nullptr) == 0 && NextTrap() == SIGTRAP; }
    bool Continue(int signal = 0)
    {
        return ptrace(PTRACE_CONT, pid_, nullptr, reinterpret_cast<void*>(std::intptr_t{signal})) == 0;
    }
    std::uintptr_t Instruction()
    {
        user_regs_struct registers{};
        return ptrace(PTRACE_GETREGS, pid_, nullptr, &registers) == 0 ? registers.rip : 0;
    }

    // From a stop, runs on until the instruction at address is next to run
    // for the time given (0 the first time from here), stopped there with
    // its code as it was: a breakpoint (int3) put over it meanwhile.
    bool RunTo(std::uintptr_t address, int time)
    {
        errno = 0;
        const long word = ptrace(PTRACE_PEEKTEXT, pid_, reinterpret_cast<void*>(address), nullptr);
        if (errno != 0)
            return false;
        const long trap = (word & ~0xFFL) | 0xCC;
        for (int met = 0;; ++met) {
            user_regs_struct registers{};
            if (ptrace(PTRACE_POKETEXT, pid_, reinterpret_cast<void*>(address), reinterpret_cast<void*>(trap)) != 0 ||
                !Continue() || NextTrap() != SIGTRAP ||
                ptrace(PTRACE_POKETEXT, pid_, reinterpret_cast<void*>(address), reinterpret_cast<void*>(word)) != 0 ||
                ptrace(PTRACE_GETREGS, pid_, nullptr, &registers) != 0 || registers.rip != address + 1)
                return false;
            registers.rip = address;
            if (ptrace(PTRACE_SETREGS, pid_, nullptr, &registers) != 0)
                return false;
            if (met == time)
                return true;
            if (!Step())
                return false;
        }
    }

private:
    void Watch()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        while (!ended_) {
            if (changed_.wait_until(lock, deadline_) == std::cv_status::timeout && !ended_ &&
                std::chrono::steady_clock::now() >= deadline_) {
                kill(-pid_, SIGKILL);
                return;
            }
        }
    }

    const pid_t pid_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::chrono::steady_clock::time_point deadline_ = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    bool ended_ = false;
    std::thread watchdog_;
};

// A host's signal handler forks on a thread that is just entering or
// leaving a span: the tracer single-steps a traced child through a span
// once, then, in one pass for each instruction of it, runs the child to that
// instruction and delivers the signal whose handler forks there. Every such
// fork returns (it waits for no span of its own thread), and its child,
// which goes on from that instruction, ends the span and makes another.
TEST(JobDescriptorsTest, AForkFromASignalHandlerReturnsAtEveryInstructionOfASpan)
{
    const pid_t pid = qlntest::ForkAlone();
    ASSERT_GE(pid, 0);
    if (pid == 0)
        SteppedChild();
    Tracee child(pid);
    const auto end = reinterpret_cast<std::uintptr_t>(&PassEnded);
    ASSERT_EQ(SIGTRAP, child.NextTrap()) << "the child is not traced";
    // The instructions of one pass, from its breakpoint to its end, each
    // with the times its address ran before in the pass.
    std::vector<std::pair<std::uintptr_t, int>> pass;
    std::map<std::uintptr_t, int> times;
    for (std::uintptr_t at = child.Instruction(); at != end && pass.size() < 100000; at = child.Instruction()) {
        pass.emplace_back(at, times[at]++);
        ASSERT_TRUE(child.Step());
    }
    ASSERT_GT(pass.size(), 10u);
    ASSERT_TRUE(child.Continue());
    ASSERT_EQ(SIGTRAP, child.NextTrap());
    // Each pass from its breakpoint: on to one instruction, the signal
    // there, then the next pass's breakpoint unless the fork hangs.
    int hung = -1;
    for (std::size_t at = 0; at < pass.size() && hung < 0; ++at) {
        child.PassBegins();
        ASSERT_TRUE(at == 0 || child.RunTo(pass[at].first, pass[at].second)) << "instruction " << at;
        ASSERT_TRUE(child.Continue(SIGUSR1));
        if (child.NextTrap() != SIGTRAP)
            hung = static_cast<int>(at);
    }
    EXPECT_EQ(-1, hung) << "a fork from the signal handler at instruction " << hung << " of " << pass.size()
                        << " of a pass did not return";
}

#endif

}  // namespace
