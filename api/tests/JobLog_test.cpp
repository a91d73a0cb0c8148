// What the log of one job says, counted in the whole log through the
// exports: each fact a layout finds (a CD-Text text written with '?', a name
// that is no UTF-8 and the names written for it, a disc too long) once per
// job, whichever of Prepare, GetImageSize and Burn the host calls in
// whatever order, and again once the project changed or a burn started;
// every refusal with its cause (CreateProject's naming the image file it
// meets); the warning of a new project on a used BD-R; the decoder's
// reports as often as a host could be shown them.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "api/tests/BlockingTask.h"
#include "api/tests/DiscTestSupport.h"
#include "foundation/ResultCode.h"
#include "testing/support/TestText.h"

namespace {

using namespace disctest;
using apitest::AddFolder;
using qlntest::CountOf;

constexpr std::int64_t kLargestCD = 404849;  // the last lead-out start a CD's times address

// A text as a regular expression that matches it.
std::string Literal(const std::string& text)
{
    return std::regex_replace(text, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)");
}

class JobLogTest : public CDProjectTest {
protected:
    // What the host calls, in order.
    enum class Call { Prepare, GetImageSize, Burn, Edit };

    // A project of the table: made by make (onto the image recorder, an
    // image of the extension), edited by edit; fact is the line that tells
    // the fact (its start); burns: its burn runs (else Burn is refused).
    struct Row {
        const char* name;
        const char* extension;
        std::function<void()> make;
        std::function<void()> edit;
        std::string fact;
        bool burns;
    };

    // Runs the calls on a new project of the row; the whole log of the job.
    std::string RunJob(const Row& row, const std::vector<Call>& calls, const std::string& image)
    {
        UseImageRecorder(image);
        row.make();
        ClearProcessLog();
        for (const Call call : calls) {
            switch (call) {
            case Call::Prepare:
                Prepare();
                break;
            case Call::GetImageSize: {
                double size = 0;
                GetImageSize(&size);
                break;
            }
            case Call::Burn:
                events.Clear();
                if (Burn() == 0) {
                    EXPECT_TRUE(events.WaitForJobs(1));
                    EXPECT_EQ("", events.LastError());
                    // The next image goes beside this one.
                    UseImageRecorder(std::filesystem::path(image)
                                             .replace_extension(std::string(".next") + row.extension)
                                             .string());
                }
                break;
            case Call::Edit:
                row.edit();
                break;
            }
        }
        return SavedLog();
    }

    // An audio project of one track whose title has ideographs, disc at once.
    void MakeCDTextDisc()
    {
        ASSERT_EQ(0, CreateProject(QLN_PROJECT_AUDIO, -1));
        ASSERT_EQ(0, SetOptions(Options(QLN_WRITE_DAO)));
        ASSERT_EQ(0, AddSource(tone));
        SetTitle();
    }
    void SetTitle()
    {
        AudioFileProperty one = Property("01");
        one.Title = kIdeographs;
        ASSERT_EQ(0, SetAudioFileProperty(one));
    }

    static constexpr const char* kIdeographs = "02 \xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E";

    std::string tone;
};

// The table of jobs: each project, each order of calls, the fact's lines in
// the job's whole log.
TEST_F(JobLogTest, EachFactIsLoggedOncePerJob)
{
    QLN_REQUIRE_TOOLS("ffmpeg");
    Start(true);
    tone = qlntest::MakeTone(dir.Path(""), {"t.wav", "pcm_s16le", 44100, 2, 0.2});
    dir.MakeDir("names");
    const std::string first = dir.Write("names/caf\xE9.txt", "first\n");
    const std::string second = dir.Write("names/caf\xE8.txt", "second\n");
    const std::string other = dir.Write("other.txt", "other\n");
    const std::string tooLong = dir.Path("long.wav");
    WriteSilentWave(tooLong, static_cast<std::uint64_t>(kLargestCD + 1) * 588);  // one sector too many

    const Row rows[] = {
            {"CD-Text written with '?'", ".cue", [&] { MakeCDTextDisc(); }, [&] { SetTitle(); },
             std::string("Warning: The CD-Text title \"") + kIdeographs + "\" of track 01", true},
            {"a name that is no UTF-8", ".iso",
             [&] {
                 ASSERT_EQ(0, CreateProject(QLN_PROJECT_ISO, -1));
                 ASSERT_EQ(0, AddSource(first));
                 ASSERT_EQ(0, AddSource(second));
             },
             [&] { ASSERT_EQ(0, AddSource(other)); }, "Warning: The name \"\\caf\\xE9.txt\" is not UTF-8 text", true},
            {"a disc too long", ".cue",
             [&] {
                 ASSERT_EQ(0, CreateProject(QLN_PROJECT_AUDIO, -1));
                 ASSERT_EQ(0, SetOptions(Options(QLN_WRITE_DAO)));
                 ASSERT_EQ(0, AddSource(tooLong));
             },
             [&] { SetTitle(); }, "Error: Too much data for this mode", false},
    };
    using C = Call;
    const struct {
        std::vector<Call> calls;
        int lines;         // of a project whose burn runs
        int linesRefused;  // of one whose Prepare is refused
    } jobs[] = {
            {{C::Prepare, C::GetImageSize, C::Burn}, 1, 1},
            {{C::GetImageSize, C::Burn}, 1, 1},
            {{C::GetImageSize, C::Prepare, C::Prepare, C::Burn}, 1, 1},
            {{C::Prepare, C::Edit, C::Prepare}, 2, 2},
            {{C::Prepare, C::Burn, C::Prepare}, 2, 1},  // a refused Burn starts no job
    };
    int run = 0;
    for (const Row& row : rows) {
        for (const auto& job : jobs) {
            std::string trace = row.name;
            for (const Call call : job.calls)
                trace += std::string(" ") + "PGBE"[static_cast<int>(call)];
            SCOPED_TRACE(trace);
            const std::string log = RunJob(row, job.calls, dir.Path("out" + std::to_string(++run) + row.extension));
            EXPECT_EQ(row.burns ? job.lines : job.linesRefused, static_cast<int>(CountOf(log, row.fact))) << log;
        }
    }
}

// The warning of a name that is no UTF-8 gives, for each file system, the
// name written after the uniqueness rules of its folder (two names that both
// become "caf_.txt" are written as two names), as isoinfo and 7-Zip list the
// image.
TEST_F(JobLogTest, AWarningNamesTheNamesWritten)
{
    QLN_REQUIRE_TOOLS("isoinfo", "7z");
    Start(true);
    dir.MakeDir("names/r\xE9p");
    const std::vector<std::string> sources = {dir.Write("names/caf\xE9.txt", "first\n"),
                                              dir.Write("names/caf\xE8.txt", "second\n"),
                                              dir.Write("names/r\xE9p/a.txt", "inside\n")};
    const std::string image = dir.Path("names.iso");
    UseImageRecorder(image);
    ASSERT_EQ(0, CreateProject(QLN_PROJECT_ISO_UDF, -1));
    ProjectOptions options = Options(QLN_WRITE_TAO);
    options.Joliet = 1;
    options.RockRidge = 1;
    ASSERT_EQ(0, SetOptions(options));
    ASSERT_EQ(0, AddFolder(dir.Path("names")));
    ClearProcessLog();
    ASSERT_EQ("", BurnAndWait());
    const std::string log = SavedLog();

    // Every name each file system lists, one per line.
    const std::map<std::string, std::string> listings = {
            {"ISO 9660", qlntest::RunToolOk({"isoinfo", "-i", image, "-l"}).out},
            {"Joliet", qlntest::RunToolOk({"isoinfo", "-i", image, "-J", "-l"}).out},
            {"Rock Ridge", qlntest::RunToolOk({"isoinfo", "-i", image, "-R", "-l"}).out},
            {"UDF", qlntest::RunToolOk({"7z", "l", "-tudf", image}).out},
    };
    const std::regex warning(R"re(Warning: The name "([^"]+)" is not UTF-8 text: it is written as (.*)\r\n)re");
    const std::regex written(R"re("([^"]+)" \(([^)]+)\))re");
    std::set<std::string> warned;
    std::map<std::string, std::set<std::string>> namesBySystem;
    for (auto it = std::sregex_iterator(log.begin(), log.end(), warning); it != std::sregex_iterator(); ++it) {
        warned.insert((*it)[1].str());
        const std::string names = (*it)[2].str();
        std::set<std::string> systems;
        for (auto n = std::sregex_iterator(names.begin(), names.end(), written); n != std::sregex_iterator(); ++n) {
            const std::string name = (*n)[1].str();
            const std::string list = (*n)[2].str();
            for (std::size_t start = 0; start <= list.size();) {
                const std::size_t end = std::min(list.find(", ", start), list.size());
                const std::string system = list.substr(start, end - start);
                systems.insert(system);
                EXPECT_TRUE(namesBySystem[system].insert(name).second) << system << " writes " << name << " twice";
                ASSERT_EQ(1u, listings.count(system)) << system;
                EXPECT_TRUE(std::regex_search(listings.at(system), std::regex(" " + Literal(name) + "(;1)? ?\n")))
                        << system << " holds no " << name << ":\n"
                        << listings.at(system);
                start = end + 2;
            }
        }
        EXPECT_EQ(listings.size(), systems.size()) << (*it)[0].str();
    }
    EXPECT_EQ((std::set<std::string>{"\\caf\\xE8.txt", "\\caf\\xE9.txt", "\\r\\xE9p"}), warned) << log;
}

// Every refusal of the calls that set up and lay out a project answers its
// code and says why in the log.
TEST_F(JobLogTest, EveryRefusalTellsItsCause)
{
    QLN_REQUIRE_TOOLS("ffmpeg");
    Start(true);
    tone = qlntest::MakeTone(dir.Path(""), {"t.wav", "pcm_s16le", 44100, 2, 0.2});
    const auto audio = [&] {
        ASSERT_EQ(0, CreateProject(QLN_PROJECT_AUDIO, -1));
        ASSERT_EQ(0, AddSource(tone));
    };
    const auto mixed = [&] {
        ASSERT_EQ(0, CreateProject(QLN_PROJECT_MIXED_MODE, -1));
        ASSERT_EQ(0, AddSource(tone, "\\audio"));
    };
    const auto property = [](const char* name, auto change) {
        return [=] {
            AudioFileProperty record = Property(name);
            change(record);
            return SetAudioFileProperty(record);
        };
    };
    const auto indexes = [&](const std::int32_t* values, std::int32_t count) {
        return property("01", [=](AudioFileProperty& p) {
            p.Indexes = values;
            p.IndexCount = count;
        });
    };
    static const std::int32_t kTooMany[99] = {};
    static const std::int32_t kTwice[] = {10, 10};
    const struct {
        const char* name;
        std::function<void()> make;
        std::function<int()> call;
        int code;
        const char* cause;
    } rows[] = {
            {"the mixed-mode disc's pause of 0", mixed, property("\\audio", [](AudioFileProperty& p) { p.Pause = 0; }),
             Result::GeneralError, "Error: The pause in front of an audio track of a mixed-mode disc must be above 0"},
            {"a mixed-mode track's pause of 0", mixed, property("01", [](AudioFileProperty& p) { p.Pause = 0; }),
             Result::GeneralError, "Error: The pause in front of an audio track of a mixed-mode disc must be above 0"},
            {"a pause below 0", audio, property("01", [](AudioFileProperty& p) { p.Pause = -1; }), Result::BadParameter,
             "Error: The pause in front of an audio track cannot be negative."},
            {"a name of no track", audio, property("07", [](AudioFileProperty&) {}), Result::InvalidDestinationPath,
             "Error: No audio track and not the disc: \"07\""},
            {"a mixed-mode disc named as the audio disc", mixed, property("", [](AudioFileProperty&) {}),
             Result::InvalidDestinationPath, "Error: No audio track and not the disc: \"\""},
            {"an ISRC", audio, property("01", [](AudioFileProperty& p) { p.ISRC = "BAD"; }), Result::InvalidIsrc,
             "Error: The ISRC \"BAD\" of the track \"01\" is not valid"},
            {"a UPC/EAN", audio, property("", [](AudioFileProperty& p) { p.ISRC = "123"; }), Result::InvalidUpcEan,
             "Error: The UPC/EAN \"123\" of the disc is not valid"},
            {"99 index points", audio, indexes(kTooMany, 99), Result::TooManyAudioIndexes,
             "Error: 99 index points for the track \"01\""},
            {"an index point twice", audio, indexes(kTwice, 2), Result::InvalidAudioIndex,
             "Error: The index points of the track \"01\" must each lie behind"},
            {"audio properties of a data project", [] { ASSERT_EQ(0, CreateProject(QLN_PROJECT_ISO, -1)); },
             property("01", [](AudioFileProperty&) {}), Result::NotAllowedForBurner,
             "Error: The current project (type 2) does not take this setting."},
            {"an audio disc without tracks", [] { ASSERT_EQ(0, CreateProject(QLN_PROJECT_AUDIO, -1)); },
             [] { return Prepare(); }, Result::NotAllowed, "Error: The audio disc has no track."},
            {"an empty data disc", [] { ASSERT_EQ(0, CreateProject(QLN_PROJECT_ISO, -1)); }, [] { return Prepare(); },
             Result::NotAllowed, "Error: The project holds no file or folder."},
            {"an audio disc onto a DVD",
             [&] {
                 drive->InsertMedium(Testing::MediumKind::DvdR);
                 ASSERT_EQ(0, SetBurnDevice('D'));
                 audio();
             },
             [] { return Prepare(); }, Result::WrongMedium, "Error: Medium is not supported by current project: DVD-R"},
            {"no medium",
             [&] {
                 drive->RemoveMedium();
                 ASSERT_EQ(0, SetBurnDevice('D'));
                 audio();
             },
             [] { return Prepare(); }, Result::NoMedium, "Error: The call is refused: no medium is ready in "},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        UseImageRecorder(dir.Path("refused.cue"));
        row.make();
        ClearProcessLog();
        EXPECT_EQ(row.code, row.call());
        const std::string log = SavedLog();
        EXPECT_EQ(1u, CountOf(log, row.cause)) << log;
    }
}

// Every refusal of CreateProject answers its code and logs one error line
// that says why, naming the image file (the image recorder's disc) or the
// job that runs.
TEST_F(JobLogTest, CreateProjectTellsWhyItRefuses)
{
    Start(true);
    const std::filesystem::path files = dir.Path("files");
    qlntest::WriteFile(files / "a.txt", "a\n");
    const std::string iso = dir.Path("one.iso");
    const std::string bdr = dir.Path("w.img");
    for (const auto& [type, image] : {std::pair{QLN_PROJECT_ISO, iso}, std::pair{QLN_PROJECT_BLURAY, bdr}}) {
        UseImageRecorder(image);
        ASSERT_EQ(0, CreateProject(type, -1));
        if (type == QLN_PROJECT_BLURAY) {
            ASSERT_EQ(0, SetUDFOptions(0x0260, 0, 0, 0, 0, 0, 0));
        }
        ASSERT_EQ(0, AddFolder(files.string()));
        BurnProject();
    }
    // The BD-R image without its side file beside it is what it holds.
    const std::string side = dir.Path("w.bdi");
    std::filesystem::rename(side, dir.Path("elsewhere.bdi"));
    const std::string folder = dir.Path("folder.iso");
    std::filesystem::create_directory(folder);
    auto blocked = std::make_shared<apitest::BlockingTask::Control>();

    const auto image = [](const std::string& path) { return "the image file \"" + path + "\""; };
    const struct {
        const char* name;
        std::string image;
        int type;
        int session;
        int code;
        std::string cause;
    } rows[] = {
            {"a BD-R image without its side file", bdr, QLN_PROJECT_BLURAY, 0, Result::WrongMedium,
             "Error: The call is refused: the DVD-R of " + image(bdr) +
                     " cannot take the project (type 8) (an image is a BD-R only with its side file \"" + side +
                     "\" beside it)."},
            {"a session the image does not hold", iso, QLN_PROJECT_ISO, 5, Result::BadParameter,
             "Error: The call is refused: there is no session 5 on the CD-R of " + image(iso) + ", which holds 1."},
            {"a Blu-ray project over an ISO image", iso, QLN_PROJECT_BLURAY, 1, Result::WrongMedium,
             "Error: The call is refused: the CD-R of " + image(iso) + " cannot take the project (type 8)"},
            {"a UDF project over an ISO 9660 session", iso, QLN_PROJECT_UDF, 0, Result::IncompatibleImportedSession,
             "Error: The call is refused: session 1 of the CD-R of " + image(iso) +
                     " holds ISO 9660, and the project (type 6) continues UDF."},
            {"a folder at the image path", folder, QLN_PROJECT_ISO, -1, Result::FileNotOpened,
             "Error: " + image(folder) + " cannot be opened: it is no regular file that can be read."},
            {"a job that runs", iso, QLN_PROJECT_ISO, -1, Result::NotAllowedWhileBurning,
             "Error: The call is refused: a job is running."},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_EQ(0, SetBurnDevice('#'));
        SetImageFilePath(row.image.c_str());  // 10 for the folder, which is kept all the same
        if (row.code == Result::NotAllowedWhileBurning) {
            ASSERT_EQ(0, apitest::StartBlockingJob(*NewSDK::GetQuillon(), blocked));
        }
        ClearProcessLog();
        EXPECT_EQ(row.code, CreateProject(row.type, row.session));
        const std::string log = SavedLog();
        EXPECT_EQ(1u, CountOf(log, "Error")) << log;
        EXPECT_EQ(1u, CountOf(log, row.cause)) << log;
    }
    blocked->Release();
    EXPECT_TRUE(events.WaitForJobs(1));
}

// A project asked to continue a medium that holds no session (nothing at
// the image path: a blank CD-RW, a formatted BD-RE that holds nothing, a
// blank BD-R) is made all the same, and the log warns once that the project
// starts a new disc; a project of no session says nothing of it.
TEST_F(JobLogTest, CreateProjectWarnsWhenTheMediumHoldsNoSessionToContinue)
{
    Start(true);
    const std::string image = dir.Path("moved away.img");
    const auto warning = [&](const std::string& medium) {
        return "Warning: the " + medium + " of the image file \"" + image +
               "\" holds no session, so the project starts a new disc.\r\n";
    };
    const struct {
        const char* name;
        int type;
        int session;
        std::function<void()> before;  // makes the current project; null: none
        std::string medium;            // of the warning; "": none
    } rows[] = {
            {"ISO 9660, session 1", QLN_PROJECT_ISO, 1, nullptr, "CD-RW"},
            {"ISO 9660, the last session", QLN_PROJECT_ISO, 0, nullptr, "CD-RW"},
            {"UDF, session 1", QLN_PROJECT_UDF, 1, nullptr, "CD-RW"},
            {"Blu-ray, the last session", QLN_PROJECT_BLURAY, 0,
             [] { ASSERT_EQ(0, CreateProject(QLN_PROJECT_BLURAY, -1)); }, "BD-RE"},
            {"Blu-ray of UDF 2.60, the last session", QLN_PROJECT_BLURAY, 0,
             [] {
                 ASSERT_EQ(0, CreateProject(QLN_PROJECT_BLURAY, -1));
                 ASSERT_EQ(0, SetUDFOptions(0x0260, 0, 0, 0, 0, 0, 0));
             },
             "BD-R"},
            {"ISO 9660, no session", QLN_PROJECT_ISO, -1, nullptr, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        UseImageRecorder(image);
        ASSERT_EQ(0, CreateProject(QLN_PROJECT_ISO, -1));
        if (row.before) {
            row.before();
        }
        ClearProcessLog();
        EXPECT_EQ(0, CreateProject(row.type, row.session));
        const std::string log = SavedLog();
        EXPECT_EQ(row.medium.empty() ? 0u : 1u, CountOf(log, "holds no session")) << log;
        if (!row.medium.empty()) {
            EXPECT_EQ(1u, CountOf(log, warning(row.medium))) << log;
        }
        EXPECT_EQ(0u, CountOf(log, "Error")) << log;
    }
    EXPECT_FALSE(std::filesystem::exists(image));
}

// A file name is written into the log within its one line, whatever it
// holds: its control characters (a line break that would forge a line of
// its own, a terminal's escape sequence, DEL, C1) as "\xNN" of their UTF-8
// bytes, its bytes that are no UTF-8 as "\xNN"; an ordinary name, its
// backslashes too, as it is. Through CreateProject's refusal of a folder at
// the image path and the refusal of an image whose BD-R side file
// contradicts itself.
TEST_F(JobLogTest, NamesInTheLogHoldNoControlCharacters)
{
    Start(true);
    const struct {
        const char* name;
        std::string file;   // the name's bytes
        std::string shown;  // as the log writes them
    } rows[] = {
            {"a line feed", "a\n08:00:00 Error: forged line\x1b[31m", R"(a\x0A08:00:00 Error: forged line\x1B[31m)"},
            {"a carriage return", "a\rb", R"(a\x0Db)"},
            {"an escape sequence", "t\x1b]0;title\x07\x1b[2J", R"(t\x1B]0;title\x07\x1B[2J)"},
            {"DEL", "a\x7f", R"(a\x7F)"},
            {"C1 in UTF-8", "a\xc2\x9b"
                            "31m\xc2\x85",
             R"(a\xC2\x9B31m\xC2\x85)"},
            {"a byte that is no UTF-8", "caf\xe9", R"(caf\xE9)"},
            {"an ordinary name with backslashes", "My \\x41\\n disc \xc3\xa9t\xc3\xa9", "My \\x41\\n disc \xc3\xa9t\xc3\xa9"},
    };
    // Each line ends in CR LF, and holds no control character but TAB and
    // no byte that is no UTF-8.
    const auto expectPlainLines = [](const std::string& log) {
        EXPECT_EQ(CountOf(log, "\n"), CountOf(log, "\r\n")) << log;
        EXPECT_EQ(CountOf(log, "\r"), CountOf(log, "\r\n")) << log;
        const KString decoded(log.c_str());
        EXPECT_EQ(log, decoded.ToUtf8()) << "bytes that are no UTF-8";
        for (const char16_t unit : decoded.View()) {
            EXPECT_FALSE((unit < 0x20 && unit != u'\t' && unit != u'\r' && unit != u'\n') ||
                         (unit >= 0x7f && unit <= 0x9f))
                    << static_cast<unsigned>(unit);
        }
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string folder = dir.MakeDir(row.file + ".iso");
        ASSERT_EQ(0, SetBurnDevice('#'));
        SetImageFilePath(folder.c_str());  // 10 for the folder, which is kept all the same
        ClearProcessLog();
        EXPECT_EQ(Result::FileNotOpened, CreateProject(QLN_PROJECT_ISO, -1));
        std::string log = SavedLog();
        expectPlainLines(log);
        EXPECT_EQ(1u, CountOf(log, "Error: the image file \"" + dir.Path(row.shown + ".iso") +
                                           "\" cannot be opened: it is no regular file that can be read.\r\n"))
                << log;
        EXPECT_EQ(2u, CountOf(log, "\r\n")) << log;  // the date line and the refusal

        const std::string image = dir.Write(row.file + ".img", std::string(64 * 2048, '\0'));
        dir.Write(row.file + ".bdi", "no state of a BD-R");
        UseImageRecorder(image);
        ClearProcessLog();
        EXPECT_EQ(Result::InvalidFileFormat, CreateProject(QLN_PROJECT_ISO, -1));
        log = SavedLog();
        expectPlainLines(log);
        const std::regex refusal("Error: The BD-R side file " + Literal(dir.Path(row.shown + ".bdi")) +
                                 R"( contradicts itself \([^\r\n]*\); its image is refused: )" +
                                 Literal(dir.Path(row.shown + ".img")) + "\r\n");
        EXPECT_EQ(1, std::distance(std::sregex_iterator(log.begin(), log.end(), refusal), std::sregex_iterator()))
                << log;
    }
}

// A Blu-ray project that continues no session, written with pseudo-overwrite
// onto a BD-R that holds sessions (the image recorder's BD-R image, a BD-R
// in a recorder), warns once a job that the files there are not in its
// tree; a first session and one that continues the last say nothing of it.
TEST_F(JobLogTest, ANewProjectOnAUsedBDRWarnsThatItLeavesItsFilesOut)
{
    Start(true);
    const std::string image = dir.Path("w.img");
    const std::string file = dir.Write("a.txt", "a\n");
    // The whole log of Prepare, Prepare and Burn of a project created with
    // session.
    const auto burn = [&](int session) {
        EXPECT_EQ(0, CreateProject(QLN_PROJECT_BLURAY, session));
        EXPECT_EQ(0, SetOptions(Options(QLN_WRITE_TAO)));
        EXPECT_EQ(0, SetUDFOptions(0x0260, 0, 0, 0, 0, 0, 0));
        EXPECT_EQ(0, AddSource(file, "\\", 0, ("f" + std::to_string(session)).c_str()));
        ClearProcessLog();
        EXPECT_EQ(0, Prepare());
        EXPECT_EQ("", BurnAndWait());  // Prepare again, then Burn
        return SavedLog();
    };
    const struct {
        const char* name;
        std::function<void()> use;
        std::string disc;
    } recorders[] = {
            {"the BD-R image", [&] { UseImageRecorder(image); }, "the BD-R image \"" + image + "\""},
            {"a BD-R in a recorder",
             [&] {
                 drive->InsertMedium(Testing::MediumKind::BdR);
                 ASSERT_EQ(0, SetBurnDevice('D'));
             },
             "the BD-R in D:"},
    };
    for (const auto& recorder : recorders) {
        SCOPED_TRACE(recorder.name);
        recorder.use();
        const std::string warning = "Warning: " + recorder.disc;
        const std::string leftOut = " holds files of earlier sessions, which the project does not continue";
        std::string log = burn(-1);
        EXPECT_EQ(0u, CountOf(log, leftOut)) << log;
        log = burn(-1);
        EXPECT_EQ(1u, CountOf(log, leftOut)) << log;
        EXPECT_EQ(1u, CountOf(log, warning)) << log;
        log = burn(0);
        EXPECT_EQ(0u, CountOf(log, leftOut)) << log;
    }
}

// CD-Text reaches a disc written at once only: a layout track at once of a
// project that holds some (the disc's or a track's) warns once that it is
// left out, one that holds none or is written at once says nothing of it.
TEST_F(JobLogTest, CDTextLeftOutTrackAtOnceIsTold)
{
    QLN_REQUIRE_TOOLS("ffmpeg");
    Start(true);
    tone = qlntest::MakeTone(dir.Path(""), {"t.wav", "pcm_s16le", 44100, 2, 0.2});
    const std::string warning = "Warning: The CD-Text of the disc is left out: it is written disc at once only";
    const struct {
        const char* name;
        int type;
        int writeMethod;
        const char* target;  // of the text: a track, the disc; nullptr: none
        std::size_t lines;
    } rows[] = {
            {"an audio track's title, track at once", QLN_PROJECT_AUDIO, QLN_WRITE_TAO, "01", 1},
            {"the audio disc's title, track at once", QLN_PROJECT_AUDIO, QLN_WRITE_TAO, "", 1},
            {"a mixed-mode track's title, track at once", QLN_PROJECT_MIXED_MODE, QLN_WRITE_TAO, "01", 1},
            {"the mixed-mode disc's title, track at once", QLN_PROJECT_MIXED_MODE, QLN_WRITE_TAO, "\\audio", 1},
            {"no text, track at once", QLN_PROJECT_AUDIO, QLN_WRITE_TAO, nullptr, 0},
            {"an audio track's title, disc at once", QLN_PROJECT_AUDIO, QLN_WRITE_DAO, "01", 0},
            {"a mixed-mode track's title, disc at once", QLN_PROJECT_MIXED_MODE, QLN_WRITE_DAO, "01", 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        UseImageRecorder(dir.Path("tao.cue"));
        ASSERT_EQ(0, CreateProject(row.type, -1));
        ASSERT_EQ(0, SetOptions(Options(row.writeMethod)));
        ASSERT_EQ(0, AddSource(tone, row.type == QLN_PROJECT_MIXED_MODE ? "\\audio" : "\\"));
        if (row.target != nullptr) {
            AudioFileProperty title = Property(row.target);
            title.Title = "A title";
            ASSERT_EQ(0, SetAudioFileProperty(title));
        }
        ClearProcessLog();
        EXPECT_EQ(0, Prepare());
        EXPECT_EQ(0, Prepare());
        const std::string log = SavedLog();
        EXPECT_EQ(row.lines, CountOf(log, warning)) << log;
    }
}

// An audio disc's decoding reports reach the log, with no AudioDecoder
// callback registered, as often as the dispatcher would hand them to one
// (every 50 ms, and before each event it delivers), each with the decoded
// share and the file, the last at 1.
TEST_F(JobLogTest, DecoderReportsAreLoggedAsOftenAsAHostCouldBeShownThem)
{
    Start(true);
    ASSERT_EQ(0, SetAudioDecoderEventCallback(nullptr, nullptr));
    const std::string wave = dir.Path("two minutes.wav");
    WriteSilentWave(wave, 120 * 44100);
    UseImageRecorder(dir.Path("decoded.cue"));
    ASSERT_EQ(0, CreateProject(QLN_PROJECT_AUDIO, -1));
    ASSERT_EQ(0, SetOptions(Options(QLN_WRITE_DAO)));
    ASSERT_EQ(0, AddSource(wave));
    ASSERT_EQ(0, Prepare());
    ClearProcessLog();
    const auto began = std::chrono::steady_clock::now();
    ASSERT_EQ(0, Burn());
    ASSERT_TRUE(events.WaitForJobs(1));
    const auto took =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began).count();
    EXPECT_EQ("", events.LastError());
    const std::string log = SavedLog();
    const std::size_t blocks = CountOf(log, " AudioDecoder\r\n");
    // The log's other lines outside blocks: more than the events delivered.
    const std::size_t others = CountOf(log, "\r\n") - CountOf(log, "\r\n\t") - blocks;
    EXPECT_GE(blocks, 1u) << log;
    EXPECT_LE(blocks, static_cast<std::size_t>(took / 50) + others + 1) << took << " ms:\n" << log;
    EXPECT_EQ(blocks, CountOf(log, "\tFile name : " + wave + "\r\n")) << log;
    EXPECT_EQ(1u, CountOf(log, "\tDecoding progress : 1.000000\r\n")) << log;
}

}  // namespace
