#include "foundation/FileLock.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string>

#include "testing/support/ScratchDir.h"

namespace {

// A descriptor of its own open file description.
class Opened {
public:
    explicit Opened(const std::string& path) : descriptor_(open(path.c_str(), O_RDWR | O_CLOEXEC)) {}
    ~Opened()
    {
        if (descriptor_ >= 0)
            close(descriptor_);
    }
    Opened(const Opened&) = delete;
    Opened& operator=(const Opened&) = delete;
    int Get() const { return descriptor_; }

private:
    int descriptor_;
};

// Whether a POSIX lock of another owner is on the file, as a process on
// another NFS client sees every lock there.
bool PosixLocked(const std::string& path)
{
    const Opened other(path);
    struct flock lock {};
    lock.l_type = F_WRLCK;
    return fcntl(other.Get(), F_OFD_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
}

}  // namespace

// A test sees every holder: one of this kind (Take, Hold) and one of an
// earlier build, which holds a flock lock alone; a file no one holds is
// not held, and the test leaves it so.
TEST(FileLock, ATestSeesEveryKindOfHolder)
{
    ScratchDir dir;
    const std::string path = dir.Write("held", "x");
    const struct {
        const char* name;
        int (*hold)(int);
        bool held;
    } cases[] = {
            {"no one", [](int) { return 0; }, false},
            {"Take", [](int d) { return FileLock::Take(d); }, true},
            {"Hold", [](int d) { FileLock::Hold(d); return 0; }, true},
            {"an earlier build's flock", [](int d) { return flock(d, LOCK_EX | LOCK_NB); }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Opened holder(path);
        ASSERT_EQ(0, c.hold(holder.Get()));
        {
            const Opened tester(path);
            EXPECT_EQ(c.held, FileLock::IsHeld(tester.Get()));
        }
        const Opened taker(path);
        EXPECT_EQ(c.held ? EWOULDBLOCK : 0, FileLock::Take(taker.Get()));
        // An earlier build's job is kept out, by the holder or the taker.
        const Opened earlier(path);
        EXPECT_NE(0, flock(earlier.Get(), LOCK_EX | LOCK_NB));
    }
}

// The holder's lock is one that only its own description's last close
// releases: tests by other descriptors of the process, each closed after,
// leave it held (on NFS, where flock is carried as a POSIX lock, any close
// of the file in the process would release a flock lock).
TEST(FileLock, ClosingAnotherDescriptorOfTheFileKeepsTheLock)
{
    ScratchDir dir;
    const std::string path = dir.Write("held", "x");
    auto holder = std::make_unique<Opened>(path);
    ASSERT_EQ(0, FileLock::Take(holder->Get()));
    for (int test = 0; test < 2; ++test) {
        const Opened tester(path);
        EXPECT_TRUE(FileLock::IsHeld(tester.Get()));
    }
    {
        const Opened refused(path);
        EXPECT_EQ(EWOULDBLOCK, FileLock::Take(refused.Get()));
    }
    EXPECT_TRUE(PosixLocked(path));
    holder.reset();
    EXPECT_FALSE(PosixLocked(path));
    const Opened next(path);
    EXPECT_EQ(0, FileLock::Take(next.Get()));
}

// A test stopped between its flock lock and its unlock (another process
// stopped there) holds a shared flock lock of a file a session has just
// created: the session's Hold does not wait on it, and holds the file all
// the same.
TEST(FileLock, AStoppedTestDoesNotKeepASessionWaiting)
{
    ScratchDir dir;
    const std::string path = dir.Write("made", "x");
    const Opened stoppedTest(path);
    ASSERT_EQ(0, flock(stoppedTest.Get(), LOCK_SH | LOCK_NB));
    const Opened session(path);
    FileLock::Hold(session.Get());
    const Opened tester(path);
    EXPECT_TRUE(FileLock::IsHeld(tester.Get()));
    EXPECT_TRUE(PosixLocked(path));
}
