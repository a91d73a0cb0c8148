#include "foundation/JobDescriptors.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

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
    const pid_t child = fork();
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
    const auto forkAndWait = [] {
        const pid_t child = fork();
        if (child == 0)
            _exit(0);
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

}  // namespace
