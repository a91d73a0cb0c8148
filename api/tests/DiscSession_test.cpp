// The session's disc reading and read-back operations around jobs: each
// answers Result::NotAllowedWhileBurning (27) while a job runs; a disc burned
// in two sessions is browsed session by session as xorriso reads each; the
// image size of the project; closing a session.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "api/tests/BlockingTask.h"
#include "api/tests/DiscExportSupport.h"
#include "api/tests/HostRig.h"
#include "foundation/ResultCode.h"

using namespace disctest;

namespace {

// Works on the session object directly. A task that blocks until it is released keeps a job
// running for as long as the table of calls needs.
TEST(DiscSessionTest, DiscOperationsAnswer27WhileAJobRuns)
{
    apitest::HostRig rig;
    rig.StartObject();
    rig.drive->InsertMedium(Testing::MediumKind::CdR);
    NewSDK::Quillon& s = *rig;
    int handle = 0;
    // The session is opened before the job starts because opening one is itself refused during a
    // job. The rows that need a handle use this one.
    ASSERT_EQ(0, s.OpenDiskSession(-1, 0, &handle, 0));
    rig.events.Register(*s.GetCallBacks());
    auto control = std::make_shared<apitest::BlockingTask::Control>();
    ASSERT_EQ(0, apitest::StartBlockingJob(s, control));

    // The calls in the table capture these variables by reference, so they must outlive it.
    // Several rows share number and text, which is harmless because only the result codes are
    // checked.
    int number = 0;
    char text[64] = {};
    FileInfo entry;
    std::uint8_t record[64];
    ISOVolumeInformation iso;
    UDFVolumeInformation udf;
    BootVolumeInformation boot;
    MediumInformation medium;
    SessionInformation session;
    TrackInformation track;
    double size = 0;
    // The image and copy records stay empty and are still expected to give 27, so a running job
    // has to be noticed before the parameters are judged.
    ImageCreateRecord image{};
    CopyDiskParams copy{};
    const std::vector<std::pair<const char*, std::function<int()>>> busy = {
            {"OpenDiskSession", [&] { return s.OpenDiskSession(-1, 1, &number, 0); }},
            {"OpenDirectory", [&] { return s.OpenDirectory(handle, KString(""), &number); }},
            {"ReadDirectory", [&] { return s.ReadDirectory(handle, 0, &entry); }},
            {"GetFileAllocationTable",
             [&] {
                 number = sizeof record;
                 return s.GetFileAllocationTable(handle, KString("\\a"), record, &number);
             }},
            {"GetISOVolumeInformation", [&] { return s.GetISOVolumeInformation(handle, &iso); }},
            {"GetUDFVolumeInformation", [&] { return s.GetUDFVolumeInformation(handle, &udf); }},
            {"GetBootVolumeInformation", [&] { return s.GetBootVolumeInformation(handle, &boot); }},
            {"GetMediumInformation", [&] { return s.GetMediumInformation(-1, &medium); }},
            {"GetSessionInformation", [&] { return s.GetSessionInformation(-1, 1, &session); }},
            {"GetTrackInformation", [&] { return s.GetTrackInformation(-1, 1, &track); }},
            {"GetTrackFormatEx", [&] { return s.GetTrackFormatEx(-1, 1, &number); }},
            {"GetTrackIndexes", [&] { return s.GetTrackIndexes(-1, 1, nullptr, &number); }},
            {"GetTrackISRC", [&] { return s.GetTrackISRC(-1, 1, text); }},
            {"GetMediumFreedbId", [&] { return s.GetMediumFreedbId(-1, text); }},
            {"CopyDisk", [&] { return s.CopyDisk(copy); }},
            {"CloseSession", [&] { return s.CloseSession(-1); }},
            {"GetImageSize", [&] { return s.GetImageSize(&size); }},
            {"CreateImage", [&] { return s.CreateImage(image, 1); }},
            {"SaveTrackToFile", [&] { return s.SaveTrackToFile(-1, 1, KString("/tmp/x.wav"), 0); }},
            {"ImportFile", [&] { return s.ImportFile(handle, KString("\\"), KString("/tmp")); }},
            {"VerifyFile", [&] { return s.VerifyFile(handle, KString("\\")); }},
            {"ReadSectors", [&] { return s.ReadSectors(-1, 0, 1, 0, record, sizeof record); }},
    };
    // A wrong answer is recorded without leaving the test, so one failing row hides no other and
    // the job is still released below.
    for (const auto& [name, call] : busy)
        EXPECT_EQ(Result::NotAllowedWhileBurning, call()) << name;
    // Counting and closing stay possible.
    EXPECT_EQ(0, s.CloseDiskSession(handle));

    // Without the release the job would never end and the wait after it could not succeed.
    control->Release();
    ASSERT_TRUE(rig.events.WaitForJobs(1));
}

// Options for both burns of the two-session disc. With finalize off the disc stays open for
// another session; with it on the disc is closed. Ejecting is turned off because the disc is
// burned again and read afterwards.
ProjectOptions DataOptions(bool finalize)
{
    ProjectOptions options;
    // A fatal assertion cannot be used in a function that returns a value, so a failure is only
    // recorded here.
    EXPECT_EQ(0, GetOptions(&options));
    options.RockRidge = 1;
    options.Joliet = 1;
    options.Finalize = finalize ? 1 : 0;
    options.EjectAfterBurn = 0;
    return options;
}

// Burns two sessions onto one CD-R, then compares the listing of each with what xorriso finds in
// an ISO export of the same disc.
TEST(DiscSessionTest, ABurnedDiscIsBrowsedSessionBySession)
{
    QLN_REQUIRE_TOOLS("xorriso");
    ScratchDir scratch;
    MakeSourceTree(scratch.Path("first"));
    WriteFile(scratch.Path("second/added.txt"), "second session\n");
    apitest::HostRig rig(Testing::QuickDrive());
    rig.Start();
    rig.drive->InsertMedium(Testing::MediumKind::CdR);

    // The image size of the prepared project is what the image recorder
    // would write.
    ASSERT_EQ(0, SetOptions(DataOptions(false)));
    ASSERT_EQ(0, AddFolder(scratch.Path("first")));
    double size = 0;
    ASSERT_EQ(0, GetImageSize(&size));
    // This is only a lower bound; the exact size is not checked.
    EXPECT_GT(size, 150000.0);

    ASSERT_EQ(0, Prepare());
    ASSERT_EQ(0, Burn());
    // An empty answer means the job succeeded. The first session must be finished before the
    // second project is burned onto the same disc.
    EXPECT_EQ("", rig.FinishJob());
    ASSERT_EQ(0, CreateProject(QLN_PROJECT_ISO, 0));
    ASSERT_EQ(0, AddFolder(scratch.Path("second")));
    // Finalizing with the second burn closes the disc, which the refused CloseSession at the end
    // depends on.
    ASSERT_EQ(0, SetOptions(DataOptions(true)));
    ASSERT_EQ(0, Prepare());
    ASSERT_EQ(0, Burn());
    EXPECT_EQ("", rig.FinishJob());

    const std::string disc = scratch.Path("disc.iso");
    ASSERT_TRUE(Testing::MediumImage::ExportIso(*rig.drive->GetMedium(), disc));
    // The burns used the burn recorder; selector -2 needs the same drive chosen as read recorder
    // too.
    ASSERT_EQ(0, SetReadDevice('D'));
    for (int number : {1, 2}) {
        SCOPED_TRACE(number);
        SessionInformation info;
        ASSERT_EQ(0, GetSessionInformation(-2, number, &info));
        int handle = 0;
        ASSERT_EQ(0, OpenDiskSession(-2, number, &handle, 0x10));
        ASSERT_GT(handle, 0);
        std::string names;
        // Each path is quoted and put on its own line as xorriso prints it, so the comparison also
        // covers the order of the entries.
        for (const auto& [path, entry] : ListSession(handle))
            names += "'" + path + "'\n";
        // The session's start address makes xorriso load that session's tree instead of the newest
        // one. A wrong address from GetSessionInformation would therefore show up here as well.
        std::string peer = RunToolOk({"xorriso", "-load", "sbsector", std::to_string(info.startAddress), "-indev", disc,
                                      "-find", "/"})
                                   .out;
        // xorriso lists the root first, which the session listing lacks. If there were no line
        // break, npos + 1 would wrap to 0 and nothing would be erased.
        peer.erase(0, peer.find('\n') + 1);  // "'/'"
        EXPECT_EQ(names, peer);
        // The added file must be present in session 2 and absent from session 1; one comparison
        // covers both.
        EXPECT_EQ(names.find("added.txt") != std::string::npos, number == 2);
        EXPECT_EQ(0, CloseDiskSession(handle));
    }
    int last = 0;
    // Number -1 stands for the last session. Opening session 2 by its number while that one is
    // still open gives the same handle, and number 3 is past the end.
    ASSERT_EQ(0, OpenDiskSession(-2, -1, &last, 0));
    int again = 0;
    ASSERT_EQ(0, OpenDiskSession(-2, 2, &again, 0));
    EXPECT_EQ(last, again);
    EXPECT_EQ(Result::InvalidSessionNumber, OpenDiskSession(-2, 3, &again, 0));

    // The closed disc has no open session: the recorder refuses to close one.
    EXPECT_EQ(Result::GeneralError, CloseSession(-1));
    char name[64] = {};
    ASSERT_EQ(0, GetErrorDeviceName(name, sizeof name));
    EXPECT_NE(std::string(name), "");
    // Selector 4 is refused as a bad request, unlike the general error that the closed disc gives.
    EXPECT_EQ(Result::BadRequest, CloseSession(4));
}

}  // namespace
