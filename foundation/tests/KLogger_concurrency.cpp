#include "foundation/KLogger.h"
#include "testing/support/ScratchDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

std::string SaveAndRead(KLogger& logger, const std::string& path)
{
    EXPECT_EQ(logger.SaveToFile(KString(path.c_str())), 0);
    return ScratchDir::ReadAll(path);
}

// The lines after the first, which carries the date.
std::vector<std::string> SplitCrLf(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
        lines.push_back(text.substr(start, end - start));
    EXPECT_EQ(start, text.size()) << "text after the last CR LF";
    if (!lines.empty()) {
        EXPECT_NE(lines[0].find(" Date: "), std::string::npos) << lines[0];
        lines.erase(lines.begin());
    }
    return lines;
}

// Checks that every block is whole and in order: a stamped "T<t> B<b>" line
// followed by exactly its nested lines; stamped single lines may come between
// blocks. Returns the number of blocks seen.
int CheckBlocks(const std::vector<std::string>& lines, std::set<std::string>* singles)
{
    const std::regex stamp(R"(\d\d:\d\d:\d\d (.*))");
    const std::regex blockHead(R"(T(\d+) B(\d+))");
    int blocks = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::smatch m;
        if (!std::regex_match(lines[i], m, stamp)) {
            ADD_FAILURE() << "line " << i << " neither stamped nor inside a block: " << lines[i];
            return blocks;
        }
        const std::string text = m[1];
        std::smatch head;
        if (!std::regex_match(text, head, blockHead)) {
            singles->insert(text);
            continue;
        }
        const std::string id = text;
        const std::string expected[] = {"\t" + id + " a", "\t" + id + " nested", "\t\t" + id + " value : 7",
                                        "\t" + id + " b"};
        for (const std::string& want : expected) {
            if (++i >= lines.size() || lines[i] != want) {
                ADD_FAILURE() << "block " << id << " broken at line " << i << ": expected '" << want << "'";
                return blocks;
            }
        }
        ++blocks;
    }
    return blocks;
}

constexpr int kThreads = 8;

// Eight threads log blocks (blocks each, and a single line after each) while
// another saves the log again and again, at least once, and checks each
// save's lines after the date.
void LogFromEightThreads(KLogger& logger, int blocks, const std::function<void(std::vector<std::string>)>& check)
{
    const ScratchDir dir;
    std::atomic<bool> done{false};
    std::thread saver([&] {
        do {
            check(SplitCrLf(SaveAndRead(logger, dir.Path("partial.log"))));
        } while (!done.load());
    });
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t) {
        writers.emplace_back([&logger, t, blocks] {
            for (int b = 0; b < blocks; ++b) {
                const std::string id = "T" + std::to_string(t) + " B" + std::to_string(b);
                logger.BeginBlock(1, id.c_str());
                logger.Log(1, (id + " a").c_str());
                logger.BeginBlock((id + " nested").c_str());
                logger.LogValue((id + " value").c_str(), 7);
                logger.EndBlock();
                logger.LogFormat(1, "%s b", id.c_str());
                logger.EndBlock(1);
                logger.Log((id + " single").c_str());
            }
        });
    }
    for (std::thread& writer : writers)
        writer.join();
    done.store(true);
    saver.join();
}

// Saves taken while the threads write hold whole blocks only; the last holds
// every block and single line.
void CheckEightThreads(KLogger& logger)
{
    constexpr int kBlocks = 1000;
    LogFromEightThreads(logger, kBlocks, [](const std::vector<std::string>& lines) {
        std::set<std::string> singles;
        CheckBlocks(lines, &singles);
    });
    const ScratchDir dir;
    std::set<std::string> singles;
    EXPECT_EQ(CheckBlocks(SplitCrLf(SaveAndRead(logger, dir.Path("final.log"))), &singles), kThreads * kBlocks);
    EXPECT_EQ(singles.size(), static_cast<std::size_t>(kThreads * kBlocks));
}

TEST(KLogger, BlocksOfEightThreadsNeverInterleave)
{
    KLogger logger;
    CheckEightThreads(logger);
}

// The same past the log's memory limit, where it is kept in a file.
TEST(KLogger, BlocksOfEightThreadsNeverInterleaveInTheLogFile)
{
    KLogger logger(KLogger::kDefaultSizeLimit, 4096);
    CheckEightThreads(logger);
}

// Eight threads log blocks and single lines past a small size limit, in
// temporary files, while another saves the log: every save keeps the line
// kept at the head, at most one marker of dropped lines right after it, and
// whole blocks after that; the last line logged is the last saved.
TEST(KLogger, BlocksOfEightThreadsStayWholeWhileTheOldestGo)
{
    const ScratchDir dir;
    KLogger logger(64 << 10, 4096);
    logger.Log("head");
    logger.KeepLinesAtHead();

    const std::regex marker(R"(\d\d:\d\d:\d\d Log size limit reached: \d+ lines \(\d+ bytes\) were dropped here)");
    auto check = [&marker](std::vector<std::string> lines) {
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines[0].substr(9), "head");
        lines.erase(lines.begin());
        if (!lines.empty() && std::regex_match(lines[0], marker))
            lines.erase(lines.begin());
        std::set<std::string> singles;
        CheckBlocks(lines, &singles);
        for (const std::string& single : singles)
            EXPECT_EQ(single.find("were dropped"), std::string::npos) << single;
    };
    LogFromEightThreads(logger, 500, check);
    logger.Log("the end");

    const std::vector<std::string> lines = SplitCrLf(SaveAndRead(logger, dir.Path("final.log")));
    check(lines);
    ASSERT_GT(lines.size(), 2u);
    EXPECT_TRUE(std::regex_match(lines[1], marker)) << lines[1];
    EXPECT_EQ(lines.back().substr(9), "the end");
}

// A line that another thread logs while a block is open is a stamped line of
// its own, never a line of that block.
TEST(KLogger, LineOfAnotherThreadStaysOutsideAnOpenBlock)
{
    const ScratchDir dir;

    KLogger logger;
    std::atomic<bool> opened{false};
    std::atomic<bool> logged{false};
    std::thread owner([&] {
        logger.BeginBlock("block");
        opened.store(true);
        while (!logged.load())
            std::this_thread::yield();
        logger.Log("inside");
        logger.EndBlock();
    });
    while (!opened.load())
        std::this_thread::yield();
    logger.Log("other thread");  // does not wait for the open block
    logged.store(true);
    owner.join();

    const std::vector<std::string> lines = SplitCrLf(SaveAndRead(logger, dir.Path("log")));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].substr(9), "other thread");
    EXPECT_EQ(lines[1].substr(9), "block");
    EXPECT_EQ(lines[2], "\tinside");
}

}  // namespace
