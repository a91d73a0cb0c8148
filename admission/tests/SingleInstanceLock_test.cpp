/*
 * Checks a lock that one object at a time can hold per folder, and the choice of the default
 * folder: the one in XDG_RUNTIME_DIR is taken with mode 0700 and passed over with 01777.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/stat.h>

#include "admission/SingleInstanceLock.h"
#include "testing/support/ScratchDir.h"

TEST(SingleInstanceLock, OneHolderPerFolder)
{
    ScratchDir scratch;
    const std::string folder = scratch.Path().string();
    {
        // The inner block bounds the life of both locks, so the later attempt shows that
        // destruction gives the folder back.
        SingleInstanceLock first;
        ASSERT_EQ(first.Acquire(folder), SingleInstanceLock::Acquired) << first.GetErrorText();
        SingleInstanceLock second;
        EXPECT_EQ(second.Acquire(folder), SingleInstanceLock::HeldByAnother);
    }
    SingleInstanceLock after;
    EXPECT_EQ(after.Acquire(folder), SingleInstanceLock::Acquired) << "released with its holder";

    SingleInstanceLock nowhere;
    EXPECT_EQ(nowhere.Acquire(""), SingleInstanceLock::Failed);
    // An unusable folder counts as Failed, not as HeldByAnother, so a caller can tell an error
    // from a held lock.
    EXPECT_EQ(nowhere.Acquire(folder + "/missing"), SingleInstanceLock::Failed);
    EXPECT_NE(nowhere.GetErrorText(), "");
}

TEST(SingleInstanceLock, FolderMustBeTheUsersAlone)
{
    ScratchDir scratch;
    const std::string folder = scratch.Path().string();
    ASSERT_EQ(chmod(folder.c_str(), 0700), 0);
    setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
    EXPECT_EQ(SingleInstanceLock::DefaultDirectory(), folder);
    // A folder others may write would let them take the lock first.
    ASSERT_EQ(chmod(folder.c_str(), 01777), 0);
    EXPECT_NE(SingleInstanceLock::DefaultDirectory(), folder);
    unsetenv("XDG_RUNTIME_DIR");
}
