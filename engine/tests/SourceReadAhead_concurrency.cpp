// The verification's read-ahead of sources against a comparing thread: every
// file's bytes arrive whole and in order through a ring much smaller than the
// files, a missing source is reported in its turn, and stopping in the middle
// (an abort) ends the reading thread while it waits on a full ring.
#include "engine/verify/SourceReadAhead.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/tests/EngineTestSupport.h"
#include "filesystems/tree/FileTree.h"
#include "testing/support/ScratchDir.h"

namespace {

using Projects::SourceReadAhead;

struct Sources {
    ScratchDir dir;
    std::vector<std::unique_ptr<FileSys::FileImpl>> nodes;
    std::vector<std::string> contents;

    // Sizes around the block size; "missing" names a file that is not there.
    explicit Sources(const std::vector<std::size_t>& sizes, std::size_t missing = SIZE_MAX)
    {
        for (std::size_t i = 0; i < sizes.size(); ++i) {
            const std::vector<std::uint8_t> bytes = enginetest::Pattern(sizes[i], static_cast<unsigned>(i));
            contents.emplace_back(bytes.begin(), bytes.end());
            const std::string path =
                    i == missing ? dir.Path("gone" + std::to_string(i)) : dir.Write(std::to_string(i), contents[i]);
            nodes.emplace_back(FileSys::NewFile(KString(path.c_str()), FSTimes::Now(), 0, sizes[i]));
        }
    }
    std::vector<const FileSys::File*> Files() const
    {
        std::vector<const FileSys::File*> files;
        for (const auto& node : nodes)
            files.push_back(node.get());
        return files;
    }
};

TEST(SourceReadAhead, EveryFileArrivesWholeAndInOrder)
{
    constexpr std::size_t kBlock = SourceReadAhead::kBlockBytes;
    std::vector<std::size_t> sizes = {0, 1, kBlock - 1, kBlock, kBlock + 1, 3 * kBlock};
    for (std::size_t i = 0; i < 200; ++i)
        sizes.push_back(i * 997 % 70000);  // many small files: the ring runs full of them
    sizes.push_back(40 * kBlock + 5);      // more than the ring holds
    const Sources sources(sizes, 3);
    for (bool threaded : {true, false}) {
        SCOPED_TRACE(threaded);
        SourceReadAhead ahead(sources.Files());
        if (threaded) {
            ASSERT_TRUE(ahead.Start());
        }
        for (std::size_t i = 0; i < sizes.size(); ++i) {
            std::string got;
            for (bool last = false; !last;) {
                const SourceReadAhead::Block& block = ahead.Next();
                ASSERT_EQ(block.file, sources.nodes[i].get()) << i;
                last = block.last;
                if (i == 3) {
                    EXPECT_EQ(block.kind, SourceReadAhead::Kind::kCannotOpen);
                    EXPECT_TRUE(last);
                } else {
                    EXPECT_EQ(block.kind, SourceReadAhead::Kind::kData);
                    got.append(reinterpret_cast<const char*>(block.data.data()), block.length);
                }
                ahead.Release();
            }
            if (i != 3) {
                EXPECT_TRUE(got == sources.contents[i]) << i;
            }
        }
        EXPECT_EQ(ahead.Next().file, nullptr);  // after the last file
    }
}

TEST(SourceReadAhead, StoppingInTheMiddleEndsTheReadingThread)
{
    const Sources sources(std::vector<std::size_t>(8, 10 * SourceReadAhead::kBlockBytes));
    for (int taken : {0, 1, 50}) {
        SourceReadAhead ahead(sources.Files());
        ASSERT_TRUE(ahead.Start());
        for (int i = 0; i < taken; ++i) {
            ahead.Next();
            ahead.Release();
        }
        ahead.Next();  // held while the object goes, as after an abort
    }
}

}  // namespace
