#include "foundation/HeldDescriptor.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>

#include "testing/support/ForkAlone.h"
#include "testing/support/ScratchDir.h"

namespace {

// What a child forked now finds at descriptor: 'n' /dev/null (a character
// device), 'f' a regular file, 'x' nothing open.
char SeenInAForkedChild(int descriptor)
{
    const pid_t child = qlntest::ForkAlone();
    if (child == 0) {
        struct stat status {};
        if (fstat(descriptor, &status) != 0)
            _exit('x');
        _exit(S_ISCHR(status.st_mode) ? 'n' : S_ISREG(status.st_mode) ? 'f' : 'x');
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return '?';
    return static_cast<char>(WEXITSTATUS(status));
}

// A held descriptor is /dev/null in a child forked while it is open,
// wherever it was moved; it is closed once, by its last owner, and then no
// longer held: a child forked after finds nothing at its number. Closing
// reports the error of close(2); going out of scope leaves errno as it was.
TEST(HeldDescriptorTest, HeldFromForksUntilItsOwnerClosesIt)
{
    ScratchDir dir;
    const std::string path = dir.Write("image.iso", "image");
    const auto open = [&] { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC); };
    HeldDescriptor held(open);
    ASSERT_TRUE(held.IsOpen());
    const int number = held.Get();
    EXPECT_EQ('n', SeenInAForkedChild(number));

    HeldDescriptor owner = std::move(held);
    EXPECT_FALSE(held.IsOpen());
    EXPECT_EQ(0, held.Close());
    EXPECT_EQ(number, owner.Get());
    EXPECT_EQ('n', SeenInAForkedChild(number));
    EXPECT_EQ(0, owner.Close());
    EXPECT_FALSE(owner.IsOpen());
    EXPECT_EQ('x', SeenInAForkedChild(number));

    // A descriptor closed behind its owner's back: the owner's close fails.
    HeldDescriptor closedBehind(open);
    ASSERT_EQ(0, ::close(closedBehind.Get()));
    EXPECT_EQ(EBADF, closedBehind.Close());

    // Not open: errno as open left it.
    const HeldDescriptor missing([&] { return ::open(dir.Path("none").c_str(), O_RDONLY | O_CLOEXEC); });
    EXPECT_FALSE(missing.IsOpen());
    EXPECT_EQ(ENOENT, errno);
    errno = ENOSPC;
    {
        const HeldDescriptor scoped(open);
        errno = ENOSPC;
    }
    EXPECT_EQ(ENOSPC, errno);
}

}  // namespace
