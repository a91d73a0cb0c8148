// Reading cue sheet files: keywords, tokens, result codes and track lengths.
#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>

#include "devices/cd/CueSheetFile.h"
#include "foundation/KException.h"
#include "foundation/ResultCode.h"
#include "testing/support/ScratchDir.h"

namespace {

// Every named file exists and is 10 000 raw sectors long.
class TenThousandSectors : public CueFileLookup {
public:
    bool Exists(const std::string& path) override
    {
        // Keeps the paths in the order they are asked for, so a test can see how a file name was
        // resolved.
        paths.push_back(path);
        return path.find("missing") == std::string::npos;
    }
    // In bytes, 23520000; dividing by the sector size gives the 10000 sectors from which the last
    // track's length follows.
    int64_t Length(const std::string&) override { return 10000 * 2352; }
    std::vector<std::string> paths;
};

// Runs one sheet against a fresh lookup and returns the code of the exception, or 0 when parsing
// succeeds.
int ParseError(const std::string& text)
{
    TenThousandSectors files;
    try {
        ParseCueSheetText(text, "/discs/a.cue", files);
    } catch (const KException& e) {
        return e.GetCode();
    }
    return 0;
}

const std::string kFile = "FILE \"a.bin\" BINARY\n";

TEST(CueSheetFile, ResultCodes)
{
    // Most texts start with kFile because TRACK needs an open FILE, and INDEX and ISRC need a
    // track; without them the code is 325. Times have seconds below 60 and frames below 75.
    // Indexes may start at 00 or 01 but not at 02, may not repeat, and may not step back within
    // the file, as the last row does from 10 to 5 seconds.
    const struct {
        std::string text;
        int code;
    } cases[] = {
            {kFile + "track 01 audio\nindex 01 00:00:00\n", 0},
            {"\xEF\xBB\xBF" + kFile + "TRACK 01 AUDIO\nINDEX 01 00:00:00\n", 0},  // a UTF-8 byte-order mark
            {"\xEF\xBB" + kFile, 160},
            {kFile + "TRACK 01 AUDIO\nTITLE Two words\n", 160},
            {kFile + "TRACK 01 AUDIO\nTITLE \"Two words\"\n", 0},
            {kFile + "TRACK 01 AUDIO\nTITLE \"Two words\n", 157},
            {kFile + "TRACK 01 AUDIO\nINDEX 02 00:00:00\n", 158},
            {kFile + "TRACK 01 AUDIO\nINDEX 00 00:00:00\n", 0},
            {kFile + "TRACK 01 AUDIO\nINDEX 01 00:00:00\nINDEX 01 00:01:00\n", 158},
            {kFile + "TRACK 01 AUDIO\nINDEX 01 00:60:00\n", 160},
            {kFile + "TRACK 01 AUDIO\nPREGAP 00:00:75\n", 158},
            {kFile + "TRACK 01 MODE3/2352\n", 158},
            {"TRACK 01 AUDIO\n", 325},
            {"INDEX 01 00:00:00\n", 325},
            {kFile + "ISRC USQLN2400001\n", 325},
            {kFile + "TRACK 01 AUDIO\nISRC US-QLN-24\n", 170},
            {"CATALOG 123\n", 169},
            {"FILE \"missing.bin\" BINARY\n", 18},
            {"FILE \"a.bin\" AIFF\n", 160},
            {"SPEED 2\n", 160},
            {"REM anything at all\nCDTEXTFILE \"x\"\n", 0},
            {kFile + "TRACK 01 AUDIO\nINDEX 01 00:10:00\nTRACK 02 AUDIO\nINDEX 01 00:05:00\n", 158},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParseError(c.text), c.code) << c.text;
    std::string many = kFile;
    // Track numbers end at 99, so the hundredth TRACK line is the one too many.
    for (int i = 1; i <= 100; ++i)
        many += "TRACK " + std::to_string(i) + " AUDIO\n";
    EXPECT_EQ(ParseError(many), 158);
}

TEST(CueSheetFile, TracksFlagsTextsAndLengths)
{
    TenThousandSectors files;
    // TITLE before any TRACK names the disc, and after one it names that track.
    auto sheet = ParseCueSheetText("CATALOG 0123456789012\nTITLE \"Disc\"\n" + kFile +
                                           "  TRACK 01 MODE1/2352\n    FLAGS DCP PRE\n    FLAGS 4CH\n"
                                           "    INDEX 01 00:00:00\n  TRACK 02 AUDIO\n    TITLE \"Song\"\n"
                                           "    INDEX 00 00:58:00\n    INDEX 01 01:00:00\n",
                                   "/discs/a.cue", files);
    EXPECT_EQ(sheet->catalog, "0123456789012");
    EXPECT_EQ(sheet->title, "Disc");
    ASSERT_EQ(sheet->files.size(), 1u);
    EXPECT_EQ(sheet->files[0].path, "/discs/a.bin");
    const auto& tracks = sheet->files[0].tracks;
    ASSERT_EQ(tracks.size(), 2u);
    // A second FLAGS line replaces the first instead of adding to it, so DCP and PRE are gone.
    EXPECT_TRUE(tracks[0].fourChannel);
    EXPECT_FALSE(tracks[0].dcp || tracks[0].preEmphasis);
    EXPECT_EQ(tracks[1].title, "Song");
    // A track runs up to INDEX 01 of the next: 01:00:00 is 60 * 75 = 4500 sectors. The gap from
    // INDEX 00 at 00:58:00 therefore counts towards track 1, and track 2 gets the remaining 10000
    // - 4500 = 5500.
    EXPECT_EQ(tracks[0].length, 4500);
    EXPECT_EQ(tracks[1].length, 5500);
    EXPECT_EQ(tracks[1].GetSectorSize(), 2352u);
    // A sheet without FILE has no entries and no lengths.
    EXPECT_TRUE(ParseCueSheetText("REM nothing\n", "/discs/a.cue", files)->files.empty());
    // A Windows path names its file in the cue sheet's folder.
    files.paths.clear();
    // The folder is called "missing" so that the lookup would deny the path as written; just the
    // bare name beside the sheet can be found.
    ParseCueSheetText("FILE \"C:\\rips\\missing\\b.bin\" BINARY\n", "/discs/a.cue", files);
    EXPECT_EQ(files.paths.back(), "/discs/b.bin");
    EXPECT_EQ(GetFileNameFromPath(KString("C:\\rips\\b.bin")), "b.bin");
}

TEST(CueSheetFile, FromDisk)
{
    ScratchDir scratch;
    scratch.Write("x.bin", std::string(2352 * 3, '\0'));
    // Written with CRLF line ends, which must not become part of a keyword, name or time.
    scratch.Write("x.cue", "FILE \"x.bin\" BINARY\r\n  TRACK 01 MODE1/2352\r\n    INDEX 01 00:00:00\r\n");
    auto sheet = ParseCueSheetFile(KString(scratch.Path("x.cue").c_str()));
    // The length comes from the real file size here: 7056 / 2352 = 3 sectors.
    EXPECT_EQ(sheet->files.at(0).tracks.at(0).length, 3);
    // What is no cue file is refused at once: a named pipe would block an
    // open that waits for its writer.
    ASSERT_EQ(mkfifo(scratch.Path("pipe.cue").c_str(), 0600), 0);
    // One byte more than 1 MiB and nothing but blanks, so no command in it can be at fault.
    scratch.Write("big.cue", std::string((1 << 20) + 1, ' '));
    const struct {
        const char* path;
        int code;
    } refused[] = {{"none.cue", Result::FileNotFound},
                   {"pipe.cue", Result::FileNotFound},
                   {"big.cue", Result::InvalidCueCommand}};
    for (const auto& c : refused) {
        try {
            ParseCueSheetFile(KString(scratch.Path(c.path).c_str()));
            // Without this, a file that is wrongly accepted would pass unnoticed, since the code
            // is compared in the handler.
            ADD_FAILURE() << c.path;
        } catch (const KException& e) {
            EXPECT_EQ(e.GetCode(), c.code) << c.path;
        }
    }
}

}  // namespace
