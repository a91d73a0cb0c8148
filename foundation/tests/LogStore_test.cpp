#include "foundation/KFile.h"
#include "foundation/LogStore.h"
#include "testing/support/ScopedEnvironment.h"
#include "testing/support/ScratchDir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

class LogStoreTest : public ::testing::Test {
protected:
    // What the store gives back, through a file as SaveToFile writes it.
    std::string Content(LogStore& store)
    {
        const std::string path = dir_.Path("content.log");
        KFile file;
        EXPECT_TRUE(file.Open(KString(path.c_str()), "wb"));
        EXPECT_TRUE(store.WriteTo(file));
        EXPECT_TRUE(file.Close());
        return ScratchDir::ReadAll(path);
    }

    // The descriptors of this process open on files that were made in the
    // folder (an unnamed file's link reads "<folder>/#<inode> (deleted)").
    static std::vector<int> DescriptorsIn(const std::string& folder)
    {
        std::vector<int> found;
        for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
            std::error_code error;
            const std::string target = std::filesystem::read_symlink(entry.path(), error).string();
            if (!error && target.rfind(folder + "/", 0) == 0)
                found.push_back(std::stoi(entry.path().filename().string()));
        }
        return found;
    }

    ScratchDir dir_;
};

// Pieces of many sizes across the memory limit and the buffer: the store
// gives back exactly the bytes given, keeps at most a buffer in memory once
// its file is made, and starts afresh after Clear.
TEST_F(LogStoreTest, BytesPastTheMemoryLimitMoveToAFileAndComeBackWhole)
{
    const struct {
        std::size_t memoryLimit;
        std::size_t pieceSize;
        int pieces;
        bool file;
    } cases[] = {
            {1000, 37, 20, false},                          // stays under the limit
            {1000, 37, 200, true},                          // crosses it, then many flushes
            {1000, 5000, 4, true},                          // pieces larger than the limit
            {0, 1, 50, true},                               // everything in the file
            {LogStore::kDefaultMemoryLimit, 70000, 40, true},  // the default limit and buffer
    };
    const qlntest::ScopedEnvironment folder("TMPDIR", dir_.Path().string());
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "limit " << c.memoryLimit << " piece " << c.pieceSize);
        LogStore store(c.memoryLimit);
        std::string expected;
        for (int round = 0; round < 2; ++round) {
            for (int i = 0; i < c.pieces; ++i) {
                const std::string piece = qlntest::PatternBytes(c.pieceSize, static_cast<unsigned>(i + 100 * round));
                store.Append(piece);
                expected += piece;
                if (store.HasFile()) {
                    EXPECT_LT(store.MemoryBytes(), LogStore::kBufferSize);
                }
            }
            EXPECT_EQ(store.HasFile(), c.file);
            EXPECT_EQ(store.Size(), expected.size());
            EXPECT_TRUE(Content(store) == expected) << "round " << round;
            EXPECT_TRUE(Content(store) == expected) << "a second read gives the same";
            store.Clear();
            expected.clear();
            EXPECT_TRUE(store.Empty());
            EXPECT_FALSE(store.HasFile());
            EXPECT_EQ(Content(store), "");
        }
    }
}

// The file is unnamed in $TMPDIR, readable by its owner only and not
// inherited by programs the host starts; the folder stays empty.
TEST_F(LogStoreTest, TheFileIsUnlinkedPrivateAndCloseOnExec)
{
    const ScratchDir temporary;
    const qlntest::ScopedEnvironment folder("TMPDIR", temporary.Path().string());
    LogStore store(10);
    store.Append("more than ten bytes");
    ASSERT_TRUE(store.HasFile());
    const std::vector<int> descriptors = DescriptorsIn(temporary.Path().string());
    ASSERT_EQ(descriptors.size(), 1u);
    struct stat info {};
    ASSERT_EQ(fstat(descriptors[0], &info), 0);
    EXPECT_EQ(info.st_nlink, 0u);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    EXPECT_NE(fcntl(descriptors[0], F_GETFD) & FD_CLOEXEC, 0);
    EXPECT_TRUE(std::filesystem::is_empty(temporary.Path()));
    store.Clear();
    EXPECT_TRUE(DescriptorsIn(temporary.Path().string()).empty()) << "Clear drops the file";
}

// No file can be made: every byte stays in memory, as a log without a file.
TEST_F(LogStoreTest, WithoutATemporaryFileTheBytesStayInMemory)
{
    const qlntest::ScopedEnvironment folder("TMPDIR", dir_.Path("missing/folder"));
    LogStore store(100);
    std::string expected;
    for (int i = 0; i < 50; ++i) {
        const std::string piece = qlntest::PatternBytes(30, static_cast<unsigned>(i));
        store.Append(piece);
        expected += piece;
    }
    EXPECT_FALSE(store.HasFile());
    EXPECT_EQ(store.MemoryBytes(), expected.size());
    EXPECT_TRUE(Content(store) == expected);
}

// A write to the file fails (the file size limit is reached; SIGXFSZ is
// ignored meanwhile): the bytes in the file and every later byte are kept.
// A process that has such a limit from the start keeps its log in memory.
TEST_F(LogStoreTest, AFailedWriteKeepsEveryByteInMemory)
{
    const qlntest::ScopedEnvironment folder("TMPDIR", dir_.Path().string());
    rlimit had{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &had), 0);
    if (had.rlim_cur != RLIM_INFINITY)
        GTEST_SKIP() << "the file size is limited already";
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    LogStore store(10);
    std::string expected;
    auto append = [&](std::size_t size, unsigned seed) {
        const std::string piece = qlntest::PatternBytes(size, seed);
        store.Append(piece);
        expected += piece;
    };
    append(3000, 1);
    ASSERT_TRUE(store.HasFile());
    rlimit limit = had;
    limit.rlim_cur = 5000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    for (unsigned i = 0; i < 40; ++i)
        append(1000, 10 + i);
    EXPECT_GT(store.MemoryBytes(), 30000u) << "the bytes past the file's limit stay in memory";
    LogStore limited(10);
    limited.Append("more than ten bytes");
    EXPECT_FALSE(limited.HasFile());
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &had), 0);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_TRUE(Content(store) == expected);
    append(5000, 99);
    EXPECT_TRUE(Content(store) == expected) << "and stay there until Clear";
}

}  // namespace
