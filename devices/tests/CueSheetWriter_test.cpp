// Writing cue sheet files: the text, values that could inject lines, the
// CD-Text lines' code, and the outside readers (libcdio's cd-info, cdrdao, cuetools' cueprint) and cdrdao's
// toc2cue against our parser.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "devices/cd/CueSheetFile.h"
#include "testing/support/OutsideTools.h"
#include "testing/support/ScratchDir.h"

namespace {

MSF Time(int frames)
{
    MSF time;
    return MakeMSF(time, frames, 0);
}

ParsedCueTrack Track(int32_t type, std::initializer_list<std::pair<uint32_t, int>> indexes)
{
    ParsedCueTrack track(type);
    for (const auto& [number, frames] : indexes)
        track.indexes[number] = Time(frames);
    return track;
}

// A data track, then two audio tracks with pregap, flags, ISRC and CD-Text;
// 1000 raw sectors in all.
ParsedCueSheet MixedSheet(const std::string& binPath)
{
    ParsedCueSheet sheet;
    sheet.catalog = "0123456789012";
    sheet.title = "Disc";
    sheet.performer = "Band";
    ParsedCueFile file;
    file.path = KString(binPath.c_str());
    file.tracks.push_back(Track(CueTrackType::kMode1_2352, {{1, 0}}));
    ParsedCueTrack second = Track(CueTrackType::kAudio, {{0, 300}, {1, 450}});
    second.dcp = second.preEmphasis = true;
    second.isrc = "USQLN2400001";
    second.title = "Song";
    second.performer = "Singer";
    file.tracks.push_back(second);
    file.tracks.push_back(Track(CueTrackType::kAudio, {{1, 750}}));
    sheet.files.push_back(file);
    return sheet;
}

TEST(CueSheetWriter, TheLinesOfASheet)
{
    ParsedCueSheet sheet;
    ParsedCueFile file;
    file.path = "/images/disc.bin";
    file.tracks.push_back(Track(CueTrackType::kAudio, {{1, 0}}));
    file.tracks.push_back(Track(CueTrackType::kAudio, {{0, 13500}, {1, 13650}}));
    sheet.files.push_back(file);
    EXPECT_EQ(FormatCueSheetText(sheet, KString()), "FILE \"disc.bin\" BINARY\r\n"
                                                    "   TRACK 01 AUDIO\r\n"
                                                    "   INDEX 01 00:00:00\r\n"
                                                    "   TRACK 02 AUDIO\r\n"
                                                    "   INDEX 00 03:00:00\r\n"
                                                    "   INDEX 01 03:02:00\r\n");

    // Empty texts give no lines; a REM text comes last; track numbers run on
    // across FILE entries and stop at 99.
    ParsedCueSheet many;
    for (int i = 0; i < 101; ++i) {
        ParsedCueFile wave;
        wave.type = CueFileType::kWave;
        wave.path = KString::FromFormat("t%d.wav", i);
        wave.tracks.push_back(Track(CueTrackType::kAudio, {{1, 0}}));
        many.files.push_back(wave);
    }
    const std::string text = FormatCueSheetText(many, KString("made here"));
    EXPECT_NE(text.find("FILE \"t1.wav\" WAVE\r\n   TRACK 02 AUDIO\r\n"), std::string::npos);
    EXPECT_NE(text.find("TRACK 99 AUDIO\r\n   INDEX 01 00:00:00\r\nFILE \"t99.wav\" WAVE\r\n   TRACK 99"),
              std::string::npos);
    EXPECT_EQ(text.substr(text.size() - 17), "REM \"made here\"\r\n");
    EXPECT_EQ(text.find("TITLE"), std::string::npos);
    EXPECT_EQ(text.find("ISRC"), std::string::npos);
}

TEST(CueSheetWriter, ValuesNeverAddLines)
{
    ScratchDir scratch;
    scratch.Write("x.bin", std::string(2352 * 1000, '\0'));
    ParsedCueSheet sheet = MixedSheet(scratch.Path("x.bin"));
    sheet.title = "Evil\"\r\nFILE \"other.bin\" BINARY\r\nTRACK 05 AUDIO";
    sheet.files[0].tracks[1].performer = "A \"quoted\" name\n";
    sheet.files[0].tracks[1].isrc = "USQLN24\r\nREM";  // not an ISRC: left out
    sheet.catalog = "12\nCATALOG 1";                   // not a catalogue number: left out
    const std::string cue = scratch.Path("x.cue");
    ASSERT_EQ(0, WriteCueSheetFile(KString(cue.c_str()), sheet, KString("a\r\nFILE")));

    auto parsed = ParseCueSheetFile(KString(cue.c_str()));
    ASSERT_EQ(parsed->files.size(), 1u);
    ASSERT_EQ(parsed->files[0].tracks.size(), 3u);
    EXPECT_EQ(parsed->title, "Evil'  FILE 'other.bin' BINARY  TRACK 05 AUDIO");
    EXPECT_EQ(parsed->files[0].tracks[1].performer, "A 'quoted' name ");
    EXPECT_TRUE(parsed->files[0].tracks[1].isrc.IsEmpty());
    EXPECT_TRUE(parsed->catalog.IsEmpty());
}

TEST(CueSheetWriter, OutsideReadersAgree)
{
    QLN_REQUIRE_TOOLS("cd-info", "cdrdao", "cueprint");
    ScratchDir scratch;
    scratch.Write("x.bin", std::string(2352 * 1000, '\0'));
    const std::string cue = scratch.Path("x.cue");
    const ParsedCueSheet sheet = MixedSheet(scratch.Path("x.bin"));
    ASSERT_EQ(0, WriteCueSheetFile(KString(cue.c_str()), sheet, KString()));

    // Our own parser reads back what was written, lengths from the BIN.
    auto parsed = ParseCueSheetFile(KString(cue.c_str()));
    const auto& tracks = parsed->files.at(0).tracks;
    ASSERT_EQ(tracks.size(), 3u);
    EXPECT_EQ(tracks[0].type, CueTrackType::kMode1_2352);
    EXPECT_EQ(tracks[1].indexes.size(), 2u);
    EXPECT_TRUE(tracks[1].dcp && tracks[1].preEmphasis && !tracks[1].scms);
    EXPECT_EQ(tracks[1].isrc, "USQLN2400001");
    EXPECT_EQ(tracks[0].length + tracks[1].length + tracks[2].length, 1000);
    EXPECT_EQ(parsed->catalog, "0123456789012");

    const std::string info = qlntest::RunToolOk({"cd-info", "--no-header", "--no-device-info", "--cue-file", cue}).out;
    EXPECT_NE(info.find("  1: 00:02:00  000000 data"), std::string::npos) << info;
    EXPECT_NE(info.find("  2: 00:08:00  000450 audio  false  yes   2        yes"), std::string::npos) << info;
    EXPECT_NE(info.find("  3: 00:12:00  000750 audio"), std::string::npos) << info;
    EXPECT_NE(info.find("170: 00:15:25  001000 leadout"), std::string::npos) << info;
    EXPECT_NE(info.find("Media Catalog Number (MCN): 0123456789012"), std::string::npos) << info;

    // cdrdao looks for the BIN in its working folder.
    const std::string toc = qlntest::RunToolOkIn(scratch.Path(), {"cdrdao", "show-toc", "x.cue"}).out;
    EXPECT_NE(toc.find("TRACK  2  Mode AUDIO:\n          ISRC US QLN 24 00001"), std::string::npos) << toc;
    EXPECT_NE(toc.find("PREGAP 00:02:00(   150)\n          START  00:06:00(   450)"), std::string::npos) << toc;
    EXPECT_NE(toc.find("END    00:13:25(  1000)"), std::string::npos) << toc;

    const std::string print = qlntest::RunToolOk({"cueprint", cue}).out;
    EXPECT_NE(print.find("no. of tracks:\t3"), std::string::npos) << print;
    EXPECT_NE(print.find("title:\t\tDisc"), std::string::npos) << print;
    EXPECT_NE(print.find("ISRC:\t\tUSQLN2400001"), std::string::npos) << print;
    EXPECT_NE(print.find("title:\t\tSong"), std::string::npos) << print;
}

// The CD-Text lines are written in the code of the disc's CD-Text,
// ISO-8859-1: one byte a character, '?' for one it cannot hold, quotes and
// line ends replaced as in every quoted value. The other lines keep their
// bytes: a FILE name in UTF-8 still names its BIN. cd-info shows the texts
// as they were set and cueprint gives their bytes; cdrdao, which reads no
// CD-Text from a cue sheet, reads the tracks as before; our parser reads
// the texts back.
TEST(CueSheetWriter, CDTextLinesAreInTheCodeOfTheDiscsCDText)
{
    QLN_REQUIRE_TOOLS("cd-info", "cdrdao", "cueprint");
    ScratchDir scratch;
    const std::string bin = "Caf\xC3\xA9.bin";
    scratch.Write(bin, std::string(2352 * 1000, '\0'));
    ParsedCueSheet sheet = MixedSheet(scratch.Path(bin));
    sheet.title = KString::FromUtf8("Caf\xC3\xA9");
    sheet.performer = KString::FromUtf8("\xC3\x84rtist \"Zo\xC3\xAB\" \xE6\x97\xA5\xE6\x9C\xAC");
    sheet.files[0].tracks[1].title = KString::FromUtf8("Premi\xC3\xA8re");
    sheet.files[0].tracks[1].songwriter = KString::FromUtf8("Gro\xC3\x9F\r\n");
    const std::string cue = scratch.Path("Caf\xC3\xA9.cue");  // cd-info takes the BIN of the cue sheet's name
    ASSERT_EQ(0, WriteCueSheetFile(KString(cue.c_str()), sheet, KString::FromUtf8("Caf\xC3\xA9")));

    const std::string text = ScratchDir::ReadAll(cue);
    for (const char* line :
         {"TITLE \"Caf\xE9\"\r\n", "PERFORMER \"\xC4rtist 'Zo\xEB' ??\"\r\n", "FILE \"Caf\xC3\xA9.bin\" BINARY\r\n",
          "   SONGWRITER \"Gro\xDF  \"\r\n", "   TITLE \"Premi\xE8re\"\r\n", "REM \"Caf\xC3\xA9\"\r\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;

    const std::string info = qlntest::RunToolOk({"cd-info", "--no-header", "--no-device-info", "--cue-file", cue}).out;
    for (const char* line :
         {"TITLE: Caf\xC3\xA9\n", "PERFORMER: \xC3\x84rtist 'Zo\xC3\xAB' ??\n", "TITLE: Premi\xC3\xA8re\n",
          "SONGWRITER: Gro\xC3\x9F  \n", "170: 00:15:25  001000 leadout"})
        EXPECT_NE(info.find(line), std::string::npos) << line << "\n" << info;
    const std::string print = qlntest::RunToolOk({"cueprint", cue}).out;
    EXPECT_NE(print.find("title:\t\tCaf\xE9\n"), std::string::npos) << print;
    const std::string toc = qlntest::RunToolOkIn(scratch.Path(), {"cdrdao", "show-toc", "Caf\xC3\xA9.cue"}).out;
    EXPECT_NE(toc.find("END    00:13:25(  1000)"), std::string::npos) << toc;

    // Our parser reads the texts back as they were set; a sheet of a writer
    // of UTF-8 (this library before) still reads as UTF-8.
    auto back = ParseCueSheetFile(KString(cue.c_str()));
    EXPECT_STREQ(back->title.GetUtf8(), "Caf\xC3\xA9");
    EXPECT_STREQ(back->performer.GetUtf8(), "\xC3\x84rtist 'Zo\xC3\xAB' ??");
    EXPECT_STREQ(back->files.at(0).tracks.at(1).title.GetUtf8(), "Premi\xC3\xA8re");
    scratch.Write("utf8.cue", "TITLE \"Caf\xC3\xA9\"\r\nFILE \"Caf\xC3\xA9.bin\" BINARY\r\n"
                              "  TRACK 01 AUDIO\r\n    TITLE \"Premi\xC3\xA8re\"\r\n    INDEX 01 00:00:00\r\n");
    back = ParseCueSheetFile(KString(scratch.Path("utf8.cue").c_str()));
    EXPECT_STREQ(back->title.GetUtf8(), "Caf\xC3\xA9");
    EXPECT_STREQ(back->files.at(0).tracks.at(0).title.GetUtf8(), "Premi\xC3\xA8re");
}

TEST(CueSheetWriter, CueFilesFromToc2cueParse)
{
    QLN_REQUIRE_TOOLS("toc2cue");
    ScratchDir scratch;
    scratch.Write("a.bin", std::string(2352 * 75 * 15, '\0'));
    scratch.Write("t.toc", "CD_DA\n"
                           "TRACK AUDIO\nISRC \"USQLN2400001\"\nPREGAP 0:2:0\nFILE \"a.bin\" 0 0:10:0\n"
                           "TRACK AUDIO\nCOPY\nFILE \"a.bin\" 0:10:0 0:5:0\nSTART 0:1:0\n");
    ASSERT_TRUE(qlntest::RunToolOkIn(scratch.Path(), {"toc2cue", "t.toc", "t.cue"}).Ok());
    auto sheet = ParseCueSheetFile(KString(scratch.Path("t.cue").c_str()));
    const auto& tracks = sheet->files.at(0).tracks;
    ASSERT_EQ(tracks.size(), 2u);
    EXPECT_EQ(tracks[0].pregap.second, 2);
    EXPECT_TRUE(tracks[1].dcp);
    EXPECT_EQ(tracks[0].length, 750 + 75);  // to track 2's INDEX 01
    ASSERT_EQ(tracks[1].indexes.size(), 2u);
    EXPECT_EQ(tracks[1].indexes.at(0).second, 10);
    EXPECT_EQ(tracks[1].indexes.at(1).second, 11);
    EXPECT_EQ(tracks[1].length, 75 * 15 - 825);
}

TEST(CueSheetWriter, AFileThatCannotBeCreated)
{
    EXPECT_EQ(ENOENT, WriteCueSheetFile(KString("/nonexistent-folder/x.cue"), ParsedCueSheet(), KString()));
}

}  // namespace
