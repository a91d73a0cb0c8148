#include "foundation/KLogger.h"
#include "foundation/ResultCode.h"
#include "foundation/SystemInformation.h"
#include "testing/support/ForkAlone.h"
#include "testing/support/OutsideTools.h"
#include "testing/support/ScopedEnvironment.h"
#include "testing/support/ScratchDir.h"
#include "testing/support/SmallDisk.h"
#include "testing/support/WaitLimit.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

class KLoggerTest : public ::testing::Test {
protected:
    std::string PathOf(const char* name) const { return dir_.Path(name); }

    // The log as saved to a file.
    std::string Saved(KLogger& logger)
    {
        const std::string path = PathOf("saved.log");
        EXPECT_EQ(logger.SaveToFile(KString(path.c_str())), 0);
        return ScratchDir::ReadAll(path);
    }

    // The saved log split at CR LF, without its first line, which must carry
    // today's date; the text must end in CR LF.
    std::vector<std::string> Lines(KLogger& logger)
    {
        const std::string text = Saved(logger);
        std::vector<std::string> lines;
        std::size_t start = 0;
        for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
            lines.push_back(text.substr(start, end - start));
        EXPECT_EQ(start, text.size()) << "text after the last CR LF";
        if (!lines.empty()) {
            EXPECT_TRUE(IsStamped(lines[0], "Date: " + Today())) << lines[0];
            lines.erase(lines.begin());
        }
        return lines;
    }

    static std::string Today()
    {
        char date[16];
        const std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        std::strftime(date, sizeof date, "%Y-%m-%d", &local);
        return date;
    }

    static bool IsStamped(const std::string& line, const std::string& text)
    {
        return std::regex_match(line, std::regex(R"(([01]\d|2[0-3]):[0-5]\d:[0-5]\d (.*))")) && line.substr(9) == text;
    }

    ScratchDir dir_;
};

TEST_F(KLoggerTest, LinesOutsideBlocksAreStampedAndInsideAreIndented)
{
    KLogger logger;
    logger.Log(1, "outside");
    logger.BeginBlock(1, "outer");
    logger.BeginBlock("inner");
    logger.Log("deep");
    logger.EndBlock();
    logger.Log(1, "middle");
    logger.EndBlock(1);
    const std::vector<std::string> lines = Lines(logger);
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_TRUE(IsStamped(lines[0], "outside")) << lines[0];
    EXPECT_TRUE(IsStamped(lines[1], "outer")) << lines[1];
    EXPECT_EQ(lines[2], "\tinner");
    EXPECT_EQ(lines[3], "\t\tdeep");
    EXPECT_EQ(lines[4], "\tmiddle");
}

TEST_F(KLoggerTest, EntriesBelowTheThresholdAreDropped)
{
    const struct {
        int threshold;
        int level;
        bool written;
    } cases[] = {{1, 0, false}, {1, 1, true}, {1, 2, true}, {2, 1, false}, {0, 0, true}, {-1, -1, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "threshold " << c.threshold << " level " << c.level);
        KLogger logger;
        logger.SetLevel(c.threshold);
        EXPECT_EQ(logger.GetLevel(), c.threshold);
        const std::uint8_t bytes[2] = {1, 2};
        logger.Log(c.level, "log");
        logger.LogFormat(c.level, "format %d", 7);
        logger.LogValue(c.level, "value", 3);
        logger.HexDump(c.level, "dump", bytes, sizeof bytes);
        logger.BeginBlock(c.level, "block");
        logger.Log(c.level, "in block");
        logger.EndBlock(c.level);
        const std::vector<std::string> lines = Lines(logger);
        ASSERT_EQ(lines.size(), c.written ? 7u : 0u);
        if (c.written) {
            EXPECT_TRUE(IsStamped(lines[1], "format 7"));
            EXPECT_TRUE(IsStamped(lines[2], "value : 3"));
            EXPECT_TRUE(IsStamped(lines[3], "dump"));
            EXPECT_EQ(lines[4], "\t0102");
            EXPECT_EQ(lines[6], "\tin block");
        }
    }
}

// The first line of a log, after creation and after Clear, carries the date
// (Lines checks it); an empty log is empty.
TEST_F(KLoggerTest, EveryLogStartsWithTheDate)
{
    KLogger logger;
    EXPECT_EQ(Saved(logger), "");
    logger.Log(1, "first");
    std::vector<std::string> lines = Lines(logger);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(IsStamped(lines[0], "first"));
    logger.Clear();
    EXPECT_EQ(Saved(logger), "");
    logger.BeginBlock(1, "block");
    logger.EndBlock(1);
    lines = Lines(logger);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(IsStamped(lines[0], "block"));
}

// Lines at Warning and Error carry the word of their level, once; the rows
// of a dump do not.
TEST_F(KLoggerTest, WarningsAndErrorsNameTheirLevel)
{
    KLogger logger;
    const std::uint8_t bytes[1] = {0xAB};
    logger.Log(LogLevel::Notice, "notice");
    logger.Log(LogLevel::Warning, "left out");
    logger.Log(LogLevel::Warning, "Warning: said already");
    logger.Log(LogLevel::Error, "write failed");
    logger.Log(LogLevel::Error, "Error getting DI");
    logger.BeginBlock(LogLevel::Error, "block");
    logger.LogFormat(LogLevel::Warning, "inner %d", 1);
    logger.EndBlock(LogLevel::Error);
    logger.HexDump(LogLevel::Warning, "dump", bytes, 1);
    const std::vector<std::string> lines = Lines(logger);
    ASSERT_EQ(lines.size(), 9u);
    EXPECT_TRUE(IsStamped(lines[0], "notice"));
    EXPECT_TRUE(IsStamped(lines[1], "Warning: left out"));
    EXPECT_TRUE(IsStamped(lines[2], "Warning: said already"));
    EXPECT_TRUE(IsStamped(lines[3], "Error: write failed"));
    EXPECT_TRUE(IsStamped(lines[4], "Error getting DI"));
    EXPECT_TRUE(IsStamped(lines[5], "Error: block"));
    EXPECT_EQ(lines[6], "\tWarning: inner 1");
    EXPECT_TRUE(IsStamped(lines[7], "Warning: dump"));
    EXPECT_EQ(lines[8], "\tAB");
}

TEST_F(KLoggerTest, FilteredBlockNeitherIndentsNorSwallowsItsEnd)
{
    KLogger logger;
    logger.BeginBlock(0, "hidden");
    logger.Log(1, "plain");
    logger.BeginBlock(1, "shown");
    logger.BeginBlock(0, "hidden inner");
    logger.Log(1, "line");
    logger.EndBlock(0);  // closes the hidden inner block only
    logger.Log(1, "still inside");
    logger.EndBlock(1);
    logger.EndBlock(0);
    const std::vector<std::string> lines = Lines(logger);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_TRUE(IsStamped(lines[0], "plain"));
    EXPECT_TRUE(IsStamped(lines[1], "shown"));
    EXPECT_EQ(lines[2], "\tline");
    EXPECT_EQ(lines[3], "\tstill inside");
}

// An EndBlock with another level than its BeginBlock, or a threshold changed
// inside a block, still closes the block; an EndBlock too many does nothing.
TEST_F(KLoggerTest, BlocksPairByNestingWhateverTheLevels)
{
    KLogger logger;
    logger.BeginBlock(2, "first");
    logger.SetLevel(3);
    logger.EndBlock(1);
    logger.SetLevel(1);
    logger.EndBlock(1);
    logger.Log(1, "after");
    const std::vector<std::string> lines = Lines(logger);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(IsStamped(lines[0], "first"));
    EXPECT_TRUE(IsStamped(lines[1], "after")) << "the block was closed";
}

TEST_F(KLoggerTest, OpenBlockReachesTheLogOnlyWhenItEnds)
{
    KLogger logger;
    logger.BeginBlock("pending");
    logger.Log("inside");
    EXPECT_EQ(Saved(logger), "");
    logger.EndBlock();
    EXPECT_EQ(Lines(logger).size(), 2u);
}

TEST_F(KLoggerTest, HexDumpRowsOfSixteenBytesInUpperCase)
{
    std::uint8_t bytes[20];
    for (int i = 0; i < 20; ++i)
        bytes[i] = static_cast<std::uint8_t>(0xA0 + i * 3);
    KLogger logger;
    logger.HexDump("bytes", bytes, 20);
    logger.HexDump(1, "none", bytes, 0);
    logger.HexDump(1, "null", nullptr, 5);
    const std::vector<std::string> lines = Lines(logger);
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_TRUE(IsStamped(lines[0], "bytes"));
    EXPECT_EQ(lines[1], "\tA0A3A6A9ACAFB2B5B8BBBEC1C4C7CACD");
    EXPECT_EQ(lines[2], "\tD0D3D6D9");
    EXPECT_TRUE(IsStamped(lines[3], "none"));
    EXPECT_TRUE(IsStamped(lines[4], "null"));
}

TEST_F(KLoggerTest, ValuesAndFormats)
{
    KLogger logger;
    logger.LogValue("Speed", 4);
    logger.LogValue("Speed", 1.5);
    logger.LogValue("Speed", KString(u"fast"));
    logger.LogValue(1, "Count", -12);
    logger.LogFormat("%s=%d", "x", 5);
    logger.LogFormat(1, "%05.1f|%x", 2.25, 255u);
    const std::vector<std::string> lines = Lines(logger);
    const char* expected[] = {"Speed : 4", "Speed : 1.500000", "Speed : fast", "Count : -12", "x=5", "002.2|ff"};
    ASSERT_EQ(lines.size(), std::size(expected));
    for (std::size_t i = 0; i < lines.size(); ++i)
        EXPECT_TRUE(IsStamped(lines[i], expected[i])) << lines[i];
}

// Text from outside is logged as it is: its conversions are never interpreted.
TEST_F(KLoggerTest, TextWithConversionsIsLoggedVerbatim)
{
    KLogger logger;
    const KString outside("%s%n%x %%d");
    logger.Log(1, outside);
    logger.BeginBlock(outside);
    logger.LogValue("label", outside);
    logger.EndBlock();
    logger.LogFormat("%s", outside.GetAnsi());
    const std::vector<std::string> lines = Lines(logger);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_TRUE(IsStamped(lines[0], "%s%n%x %%d"));
    EXPECT_TRUE(IsStamped(lines[1], "%s%n%x %%d"));
    EXPECT_EQ(lines[2], "\tlabel : %s%n%x %%d");
    EXPECT_TRUE(IsStamped(lines[3], "%s%n%x %%d"));
}

TEST_F(KLoggerTest, ProcessLoggerFreeFunctions)
{
    KLogger* logger = KLogger::Instance();
    EXPECT_EQ(logger, KLogger::Instance());
    logger->Clear();
    logger->SetLevel(1);
    KLog("dropped %d", 1);
    KLogLevel(1, "kept %d", 2);
    KLogText(1, "%s%n as text");
    KLogText(0, "dropped too");
    const std::vector<std::string> lines = Lines(*logger);
    logger->Clear();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(IsStamped(lines[0], "kept 2"));
    EXPECT_TRUE(IsStamped(lines[1], "%s%n as text"));
}

// Non-ASCII text, characters beyond the BMP and a lone surrogate: the saved log
// is strict UTF-8, every line ends in CR LF and is stamped or indented
// (checked with Python, which nobody here wrote).
TEST_F(KLoggerTest, SavedLogIsStrictUtf8WithCrLfLines)
{
    QLN_REQUIRE_TOOLS("python3");
    KLogger logger;
    logger.Log(1, KString(u"Br\u00FBl\u00E9 \u65E5\u672C \U0001F600"));
    logger.BeginBlock(1, "block");
    const char16_t lone[] = {u'a', 0xD800, u'b', 0};
    logger.Log(1, KString(lone));
    logger.EndBlock(1);
    const std::string path = PathOf("utf8.log");
    ASSERT_EQ(logger.SaveToFile(KString(path.c_str())), 0);
    const qlntest::ToolRun check = qlntest::RunPython(
            "import re,sys\n"
            "t=open(sys.argv[1],'rb').read().decode('utf-8')\n"
            "assert t.endswith('\\r\\n')\n"
            "ls=t[:-2].split('\\r\\n')\n"
            "assert len(ls)==4 and all(re.match(r'\\d\\d:\\d\\d:\\d\\d |\\t+',l) and '\\n' not in l and '\\r' not in l "
            "for l in ls)\n"
            "assert ls[1][9:]=='Br\\u00fbl\\u00e9 \\u65e5\\u672c \\U0001f600' and ls[3]=='\\ta\\ufffdb'",
            {path});
    EXPECT_EQ(check.status, 0) << check.err;
}

// Whatever a text holds (a file name with a line break or a terminal's
// escape sequence), it is one line of the log, stamped or indented:
// control characters (C0 but TAB, DEL, C1) as "\xNN" of each byte of their
// UTF-8 form, bytes of a local name that are no UTF-8 as "\xNN"; the
// backslash, TAB and every other character as they are.
TEST_F(KLoggerTest, ATextIsOneLineWithItsControlCharactersEscaped)
{
    const struct {
        const char* name;
        KString text;
        std::string shown;
    } rows[] = {
            {"a line feed that forges a line", "a\n08:00:00 Error: forged.img", R"(a\x0A08:00:00 Error: forged.img)"},
            {"CR and CR LF", "a\rb\r\nc", R"(a\x0Db\x0D\x0Ac)"},
            {"an escape sequence", "x\x1b[31mred\x1b[0m", R"(x\x1B[31mred\x1B[0m)"},
            {"NUL", KString(std::u16string_view(u"a\0b", 3)), R"(a\x00b)"},
            {"DEL", "a\x7f", R"(a\x7F)"},
            {"C1 in UTF-8", "a\xc2\x85"
                            "b\xc2\x9b\xc2\x80",
             R"(a\xC2\x85b\xC2\x9B\xC2\x80)"},
            {"bytes that are no UTF-8", "caf\xe9 \xc2 \xff.txt", R"(caf\xE9 \xC2 \xFF.txt)"},
            {"an ordinary path", "/home/u/My Disc\\x41\\n\tb.iso", "/home/u/My Disc\\x41\\n\tb.iso"},
            {"characters past C1", "\xc2\xa0\xc3\xa9\xf0\x9f\x98\x80", "\xc2\xa0\xc3\xa9\xf0\x9f\x98\x80"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(LogLineText(row.text).ToUtf8(), row.shown);
        KLogger logger;
        logger.Log(LogLevel::Warning, row.text);
        logger.BeginBlock(1, "block");
        logger.Log(1, row.text);
        logger.EndBlock(1);
        const std::vector<std::string> lines = Lines(logger);
        ASSERT_EQ(lines.size(), 3u);
        EXPECT_TRUE(IsStamped(lines[0], "Warning: " + row.shown)) << lines[0];
        EXPECT_EQ(lines[2], "\t" + row.shown);
    }
}

TEST_F(KLoggerTest, SaveToFileResultCodes)
{
    KLogger logger;
    logger.Log(1, "something");
    const std::string before = Saved(logger);

    EXPECT_EQ(logger.SaveToFile(KString(PathOf("missing/folder/x.log").c_str())), 139);
    EXPECT_EQ(logger.SaveToFile(KString("")), Result::CouldNotOpenFile);
    EXPECT_EQ(logger.SaveToFile(KString("/dev/full")), Result::CouldNotOpenFile) << "a device is no log file";
    EXPECT_EQ(Saved(logger), before) << "the log is unchanged by failures";

    const std::string path = PathOf("twice.log");
    ASSERT_EQ(logger.SaveToFile(KString(path.c_str())), 0);
    logger.Clear();
    ASSERT_EQ(logger.SaveToFile(KString(path.c_str())), 0);
    EXPECT_EQ(ScratchDir::ReadAll(path), "") << "an empty log truncates the file";
}

// The save is written under a temporary name beside the path and renamed
// over it: a named pipe, a device, a folder or a link at the path answers
// 139 at once (the pipe is not waited on, the link's target not written);
// an existing regular file is replaced whole and keeps its permissions; no
// temporary file is left.
TEST_F(KLoggerTest, SaveToFileReplacesOnlyARegularFileAndNeverWaits)
{
    KLogger logger;
    logger.Log(1, "something");
    const std::string victim = dir_.Write("victim.txt", "keep me");
    ASSERT_EQ(mkfifo(PathOf("pipe").c_str(), 0644), 0);
    ASSERT_EQ(symlink(victim.c_str(), PathOf("link").c_str()), 0);
    ASSERT_EQ(mkdir(PathOf("folder").c_str(), 0755), 0);
    const auto oldPipeHandler = std::signal(SIGPIPE, SIG_IGN);
    for (const char* name : {"pipe", "link", "folder"}) {
        SCOPED_TRACE(name);
        const std::string path = PathOf(name);
        int result = -1;
        std::optional<qlntest::PipeReader> release;
        EXPECT_TRUE(qlntest::ReturnsWithinLimit([&] { result = logger.SaveToFile(KString(path.c_str())); },
                                                [&] { release.emplace(path); }));
        EXPECT_EQ(result, Result::CouldNotOpenFile);
    }
    std::signal(SIGPIPE, oldPipeHandler);
    EXPECT_EQ(ScratchDir::ReadAll(victim), "keep me");
    EXPECT_TRUE(std::filesystem::is_symlink(PathOf("link")));

    const std::string kept = dir_.Write("private.log", std::string(100000, 'x'));
    ASSERT_EQ(chmod(kept.c_str(), 0600), 0);
    ASSERT_EQ(logger.SaveToFile(KString(kept.c_str())), 0);
    EXPECT_EQ(ScratchDir::ReadAll(kept), Saved(logger));
    struct stat info {};
    ASSERT_EQ(stat(kept.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    for (const auto& entry : std::filesystem::directory_iterator(PathOf("")))
        EXPECT_EQ(entry.path().filename().string().find(".qln"), std::string::npos) << entry.path();
}

// A save that cannot be written whole (a full disk) answers 142 and leaves
// no file of its own; an earlier file at the path stays as it was.
TEST_F(KLoggerTest, ASaveThatFailsLeavesNoFile)
{
    const qlntest::SmallDisk disk(PathOf("disk"), 16 << 10);
    QLN_REQUIRE_SMALL_DISK(disk);
    KLogger logger;
    for (int i = 0; i < 2000; ++i)
        logger.LogFormat("line %04d of a log larger than the disk", i);
    const std::string fresh = disk.Path("fresh.log");
    EXPECT_EQ(logger.SaveToFile(KString(fresh.c_str())), Result::WriteError);
    EXPECT_FALSE(std::filesystem::exists(fresh));
    const std::string earlier = disk.Path("earlier.log");
    qlntest::WriteFile(earlier, std::string("an earlier log\r\n"));
    EXPECT_EQ(logger.SaveToFile(KString(earlier.c_str())), Result::WriteError);
    EXPECT_EQ(ScratchDir::ReadAll(earlier), "an earlier log\r\n");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(disk.Path("")), std::filesystem::directory_iterator()),
              1);
}

// A host that lowers its file size limit below the size of the log's
// temporary file is not ended by SIGXFSZ: the log's writes fail, later
// lines stay in memory and the log saves whole once the limit is raised. A
// SIGXFSZ the host had pending stays pending; one that the log's writes
// raised while the host blocked the signal is not left to fire. Each case
// runs in a child process of its own (the limit and the signal are the
// process's).
TEST_F(KLoggerTest, ALoweredFileSizeLimitNeverRaisesSIGXFSZ)
{
    rlimit had{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &had), 0);
    if (had.rlim_cur != RLIM_INFINITY)
        GTEST_SKIP() << "the file size is limited already";
    const qlntest::ScopedEnvironment folder("TMPDIR", dir_.Path().string());
    const std::string saved = PathOf("child.log");
    const struct {
        const char* what;
        bool hostBlocks;
        bool hostPending;
    } cases[] = {
            {"the signal as the host leaves it", false, false},
            {"the host blocks the signal", true, false},
            {"the host has one pending", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::remove(saved.c_str());
        const pid_t child = qlntest::ForkAlone();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Exit codes: 0 right; 2 the signal's state is wrong; 3 the save failed; 4 lines are missing.
            std::signal(SIGXFSZ, SIG_DFL);
            sigset_t xfsz;
            sigemptyset(&xfsz);
            sigaddset(&xfsz, SIGXFSZ);
            if (c.hostBlocks)
                sigprocmask(SIG_BLOCK, &xfsz, nullptr);
            if (c.hostPending)
                raise(SIGXFSZ);
            KLogger logger(KLogger::kDefaultSizeLimit, 1000);
            for (int i = 0; i < 100; ++i)
                logger.LogFormat("before the limit %04d", i);
            rlimit limit = had;
            limit.rlim_cur = 4096;
            setrlimit(RLIMIT_FSIZE, &limit);
            for (int i = 0; i < 400; ++i)
                logger.LogFormat("past the limit %04d", i);
            sigset_t pending;
            sigemptyset(&pending);
            sigpending(&pending);
            if ((sigismember(&pending, SIGXFSZ) == 1) != c.hostPending)
                _exit(2);
            if (c.hostPending) {
                const timespec now{0, 0};
                sigtimedwait(&xfsz, nullptr, &now);
            }
            setrlimit(RLIMIT_FSIZE, &had);
            if (logger.SaveToFile(KString(saved.c_str())) != 0)
                _exit(3);
            const std::string text = ScratchDir::ReadAll(saved);
            _exit(text.find("before the limit 0000") != std::string::npos &&
                                  text.find("past the limit 0399") != std::string::npos
                          ? 0
                          : 4);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_FALSE(WIFSIGNALED(status)) << "ended by signal " << WTERMSIG(status);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "exit status " << WEXITSTATUS(status);
    }
}

// Past its size limit the log drops its oldest lines, whole, and keeps its
// head (the date line, and the lines kept at the head: here the system
// information block) and its newest lines: the last line logged is the last
// line saved, one marker line right after the head counts exactly the lines
// and bytes that went, and what stays is more than the limit less a quarter
// of it. Lines kept at the head once some were dropped, or taking more than
// an eighth of the limit, are not kept: only the date line stays in front of
// the marker. The log is kept in memory and in temporary files alike.
TEST_F(KLoggerTest, PastTheLimitTheOldestLinesGoAndTheHeadStays)
{
    constexpr std::size_t kLimit = 6000;
    constexpr int kFillers = 1000;  // of 44 bytes
    const struct {
        const char* what;
        int keepAfter;  // fillers logged before KeepLinesAtHead
        std::size_t memoryLimit;
    } cases[] = {
            {"head kept, in memory", 0, std::numeric_limits<std::size_t>::max()},
            {"head kept, in files", 0, 1000},
            {"head over an eighth of the limit", 20, 1000},
            {"head kept too late", kFillers, 1000},
    };
    const ScratchDir temporary;
    const qlntest::ScopedEnvironment folder("TMPDIR", temporary.Path().string());
    const std::regex filler(R"(\d\d:\d\d:\d\d filler (\d{5}) x{20})");
    const std::regex marker(R"(\d\d:\d\d:\d\d Log size limit reached: (\d+) lines \((\d+) bytes\) were dropped here)");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        KLogger logger(kLimit, c.memoryLimit);
        const std::size_t head = c.keepAfter == 0 ? 3 : 0;
        if (c.keepAfter == 0)
            LogSystemInformation(&logger);
        for (int i = 0; i < kFillers; ++i) {
            if (i == c.keepAfter)
                logger.KeepLinesAtHead();
            logger.LogFormat("filler %05d %s", i, std::string(20, 'x').c_str());
        }
        logger.KeepLinesAtHead();
        logger.Log("the newest line");
        const std::string text = Saved(logger);
        const std::vector<std::string> lines = Lines(logger);
        ASSERT_GT(lines.size(), head + 2);
        if (head != 0) {
            EXPECT_TRUE(IsStamped(lines[0], "System information")) << lines[0];
            EXPECT_EQ(lines[1].substr(0, 1), "\t");
            EXPECT_EQ(lines[2].substr(0, 12), "\tProcessor: ") << lines[2];
        }
        std::smatch dropped;
        ASSERT_TRUE(std::regex_match(lines[head], dropped, marker)) << lines[head];
        EXPECT_TRUE(IsStamped(lines.back(), "the newest line")) << lines.back();
        // The fillers after the marker are whole and follow each other up to
        // the last one; the ones before them are those the marker counts.
        int expected = kFillers - static_cast<int>(lines.size() - head - 2);
        for (std::size_t i = head + 1; i + 1 < lines.size(); ++i, ++expected) {
            std::smatch m;
            ASSERT_TRUE(std::regex_match(lines[i], m, filler)) << lines[i];
            EXPECT_EQ(std::stoi(m[1]), expected);
        }
        const std::size_t lineBytes = lines[head + 1].size() + 2;
        const std::uint64_t firstKept = static_cast<std::uint64_t>(kFillers) - (lines.size() - head - 2);
        EXPECT_EQ(std::stoull(dropped[1]), firstKept);
        EXPECT_EQ(std::stoull(dropped[2]), firstKept * lineBytes);
        const std::size_t markerBytes = lines[head].size() + 2;
        EXPECT_LE(text.size() - markerBytes, kLimit);
        EXPECT_GT(text.size() - markerBytes, kLimit - kLimit / 4);
    }
}

// An entry larger than a quarter of the limit keeps its first lines: a
// block ends in a marker line inside it, a single line is replaced by a
// stamped one; Clear forgets what was dropped.
TEST_F(KLoggerTest, AnEntryPastAQuarterOfTheLimitKeepsItsFirstLines)
{
    KLogger logger(400);  // entries of 100 bytes at most
    logger.BeginBlock("big block");
    for (int i = 0; i < 10; ++i)
        logger.LogFormat("inner %02d", i);  // 10 bytes a line
    logger.EndBlock();
    logger.Log(std::string(200, 'y').c_str());
    logger.Log("small");
    std::vector<std::string> lines = Lines(logger);
    ASSERT_EQ(lines.size(), 11u);
    EXPECT_TRUE(IsStamped(lines[0], "big block"));
    EXPECT_EQ(lines[1], "\tinner 00");
    EXPECT_EQ(lines[7], "\tinner 06");
    EXPECT_EQ(lines[8], "\tLog size limit reached: 3 lines (33 bytes) were dropped here");
    EXPECT_TRUE(IsStamped(lines[9], "Log size limit reached: 1 line (211 bytes) were dropped here")) << lines[9];
    EXPECT_TRUE(IsStamped(lines[10], "small"));

    logger.Clear();
    logger.Log("after Clear");
    lines = Lines(logger);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(IsStamped(lines[0], "after Clear"));
}

// A log past its memory limit (kept in a temporary file from there on), or
// one that finds no temporary folder, saves the same bytes as a log kept in
// memory given the same calls: across the limit, with the marker of the size
// limit, and after Clear. Time stamps are masked, since the two logs write
// them a moment apart.
TEST_F(KLoggerTest, LogPastItsMemoryLimitSavesAsALogInMemory)
{
    const struct {
        const char* what;
        std::size_t memoryLimit;
        std::size_t sizeLimit;
        int lines;
        bool folder;
    } cases[] = {
            {"under the memory limit", 100000, KLogger::kDefaultSizeLimit, 100, true},
            {"across the memory limit", 2000, KLogger::kDefaultSizeLimit, 500, true},
            {"past the size limit", 2000, 6000, 500, true},
            {"all in the file", 0, KLogger::kDefaultSizeLimit, 50, true},
            {"no temporary folder", 2000, 6000, 500, false},
    };
    auto unstamped = [](const std::string& text) {
        return std::regex_replace(text, std::regex(R"((^|\n)\d\d:\d\d:\d\d )"), "$1hh:mm:ss ");
    };
    const ScratchDir temporary;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const qlntest::ScopedEnvironment folder(
                "TMPDIR", c.folder ? temporary.Path().string() : temporary.Path("missing/folder"));
        KLogger inMemory(c.sizeLimit, std::numeric_limits<std::size_t>::max());
        KLogger spilled(c.sizeLimit, c.memoryLimit);
        const std::uint8_t bytes[40] = {0x12, 0xFE};
        for (KLogger* logger : {&inMemory, &spilled}) {
            for (int i = 0; i < c.lines; ++i) {
                logger->LogFormat("AddFile : /source/folder %03d/file %05d.dat", i / 40, i);
                if (i % 100 == 50) {
                    logger->BeginBlock(LogLevel::Warning, "block");
                    logger->LogValue("Speed", i);
                    logger->HexDump("bytes", bytes, sizeof bytes);
                    logger->EndBlock(LogLevel::Warning);
                }
            }
        }
        const std::string expected = unstamped(Saved(inMemory));
        EXPECT_EQ(unstamped(Saved(spilled)), expected);
        EXPECT_EQ(expected.find("were dropped here\r\n") != std::string::npos,
                  c.sizeLimit != KLogger::kDefaultSizeLimit);
        for (KLogger* logger : {&inMemory, &spilled}) {
            logger->Clear();
            logger->Log("after Clear");
        }
        EXPECT_EQ(unstamped(Saved(spilled)), unstamped(Saved(inMemory)));
        EXPECT_EQ(Lines(spilled).size(), 1u);
    }
}

// The block matches what uname -srvm and getconf say about this machine.
TEST_F(KLoggerTest, SystemInformationBlock)
{
    auto run = [](std::vector<std::string> argv) {
        std::string out = qlntest::RunTool(argv).out;
        while (!out.empty() && out.back() == '\n')
            out.pop_back();
        return out;
    };
    KLogger logger;
    LogSystemInformation(&logger);
    const std::vector<std::string> lines = Lines(logger);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_TRUE(IsStamped(lines[0], "System information"));
    EXPECT_EQ(lines[1], "\t" + run({"uname", "-srvm"}));
    const std::string machine = run({"uname", "-m"});
    const std::string architecture = machine == "x86_64" ? "AMD64, processor type: AMD X8664" : "";
    const std::string processors = "\tProcessor: " + run({"getconf", "_NPROCESSORS_ONLN"}) + " CPU(s), architecture: ";
    EXPECT_EQ(lines[2].substr(0, processors.size()), processors) << lines[2];
    if (!architecture.empty()) {
        EXPECT_EQ(lines[2].substr(processors.size()), architecture);
    }
}

}  // namespace
