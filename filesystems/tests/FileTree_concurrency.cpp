// A directory whose children came in out of name order lays its stored
// order out when it is first read; readers on several threads at once (the
// host browsing a disc while another call walks it) see the whole name order.
#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

#include "filesystems/tree/FileTree.h"

TEST(FileTreeConcurrency, ReadersOfADirectoryAddedOutOfOrderSeeTheNameOrder)
{
    for (int round = 0; round < 20; ++round) {
        std::unique_ptr<FileSys::DirectoryImpl> dir(FileSys::NewDirectory(FSTimes::Now(), 0));
        const int kCount = 500;
        for (int i = kCount - 1; i >= 0; --i)
            ASSERT_TRUE(dir->AddChild(KString::FromFormat("n%04d", i), FileSys::NewFile(KString(), FSTimes(), 0, i)));
        const FileSys::Directory& reader = *dir;
        std::vector<std::thread> threads;
        std::vector<int> inOrder(4, 0);
        for (int t = 0; t < 4; ++t) {
            threads.emplace_back([&reader, &inOrder, t] {
                std::uint64_t expected = 0;
                for (const FileSys::FSObject* child : reader)
                    inOrder[t] += child->GetSize() == expected++ ? 1 : 0;
            });
        }
        for (std::thread& thread : threads)
            thread.join();
        for (int t = 0; t < 4; ++t)
            EXPECT_EQ(inOrder[t], kCount) << "thread " << t;
    }
}
