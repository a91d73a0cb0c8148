// The session object over an emulated recorder: life, the running job and
// its tear-down, the recorder operations and the option records.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "api/session/SessionPointer.h"
#include "api/tests/BlockingTask.h"
#include "api/tests/HostRig.h"
#include "devices/recorder/MMDevice.h"
#include "filesystems/tree/BootInfoExDefaults.h"
#include "foundation/ResultCode.h"
#include "testing/support/OutsideTools.h"
#include "testing/support/ScopedEnvironment.h"
#include "testing/support/ScratchDir.h"

using apitest::BlockingTask;
using NewSDK::Quillon;

namespace {

// Most tests build their own HostRig, start it, and call the session through the rig's arrow
// operator, checking result codes together with what the call wrote to its output arguments. The
// job tests share a BlockingTask::Control with the task they start: it holds the job open, tells
// whether an abort arrived, and Release lets the job end. Where a test needs the job's end, it
// registers the rig's events before the start and waits for them before asking the session again.
// Output variables often start with a value the call must overwrite, or must leave alone.
std::unique_ptr<Projects::IProject> NoProject(int, CallBacks*) { return nullptr; }

TEST(SessionLifeTest, InitializeOnceOnly)
{
    apitest::HostRig rig;
    rig.StartObject();
    // A second Initialize is refused and must leave the running session as it was, hence the check
    // that it is still initialised.
    EXPECT_EQ(Result::NotAllowed, rig->Initialize(KString("again"), 0, false));
    EXPECT_TRUE(rig->IsInitialised());
    int type = -1;
    // This has to be an ASSERT, since the next line dereferences the project.
    ASSERT_NE(nullptr, rig->GetProject());
    type = rig->GetProject()->GetProjectType();
    EXPECT_EQ(QLN_PROJECT_ISO, type);
    EXPECT_EQ(0, rig->Shutdown());
    // Shutdown succeeds once. The second call finds nothing to end and answers NotAllowed, and the
    // project has gone with the session.
    EXPECT_EQ(Result::NotAllowed, rig->Shutdown());
    EXPECT_EQ(nullptr, rig->GetProject());
}

TEST(SessionLifeTest, ASessionWhoseDefaultProjectCannotBeMadeIsDropped)
{
    // StartSession and EndSession work on one session for the whole process, so a session left by
    // an earlier test would spoil the results below.
    ASSERT_EQ(nullptr, NewSDK::GetQuillon());
    EXPECT_EQ(Result::BadParameter, NewSDK::StartSession(KString("host"), 0, false, &NoProject));
    EXPECT_EQ(nullptr, NewSDK::GetQuillon());
    // There is nothing to end: the failed start left no half-made session behind.
    EXPECT_EQ(Result::NotAllowed, NewSDK::EndSession());
}

// A host whose main returns while AddDir walks a folder on another thread:
// the exit runs the library's static destructors during the walk (the
// session left behind is torn down once AddDir lets it go), and nothing the
// walk uses has ended. Under the sanitizers a use of an ended object stops
// the child with a report.
TEST(SessionLifeTest, AHostWhoseMainReturnsDuringAWalkExitsCleanly)
{
    ScratchDir dir;
    // Ten folders of 40 files give the child 400 files to walk, so that the walk has work left
    // when main returns.
    for (int folder = 0; folder < 10; ++folder) {
        for (int file = 0; file < 40; ++file)
            dir.Write("tree/d" + std::to_string(folder) + "/f" + std::to_string(file), "walked\n");
    }
    // The run's sanitizer options, with leaks checked and a report ending the child.
    const char* options = std::getenv("ASAN_OPTIONS");
    // Options already set come first, joined by a colon, and the test's follow because a later
    // setting overrides an earlier one of the same name. For example "a=1" becomes
    // "a=1:detect_leaks=1:abort_on_error=1".
    qlntest::ScopedEnvironment asan("ASAN_OPTIONS", (options != nullptr ? options + std::string(":") : "") +
                                                            "detect_leaks=1:abort_on_error=1");
    // UBSan carries on after a report by default; halt_on_error makes the report end the child, so
    // that the exit status shows it too.
    qlntest::ScopedEnvironment ubsan("UBSAN_OPTIONS", "print_stacktrace=1:halt_on_error=1");
    // How far the walk has got when main returns depends on thread timing, so one run that passes
    // proves little.
    for (int run = 0; run < 3; ++run) {
        SCOPED_TRACE(run);
        const qlntest::ToolRun child = qlntest::RunTool({QLN_EXIT_HOST, dir.Path("tree")});
        EXPECT_EQ(0, child.status) << child.Output();
        // UBSan's reports contain "runtime error" and those of the other sanitizers contain
        // "Sanitizer". Searching for both catches a report even if the status were 0.
        EXPECT_EQ(std::string::npos, child.err.find("runtime error")) << child.err;
        EXPECT_EQ(std::string::npos, child.err.find("Sanitizer")) << child.err;
    }
}

// A log filled past its 32 MiB after Initialize: SaveLogToFile saves the
// date, the session's start ("Initializing" and the system information),
// the line that tells of the lines dropped, and the newest lines up to the
// last one logged, within the limit.
TEST(SessionLifeTest, TheLogKeepsTheSessionsStartAndItsNewestLines)
{
    apitest::HostRig rig;
    rig.Start();
    const std::string filler(1000, 'f');
    // The shift binds tighter than the comparison, so this logs 40 * 1024 = 40960 lines. At 1000
    // characters each that is 40,960,000 bytes of filler alone, more than the 33,554,432 bytes of
    // 32 MiB.
    for (int i = 0; i < 40 << 10; ++i)
        KLogText(LogLevel::Normal, KString(filler.c_str()));
    KLogText(LogLevel::Normal, KString("the newest line"));
    const std::string log = rig.SavedLog();
    std::vector<std::string> lines;
    // Splits the log at each CR LF and steps over both characters. Text after the last CR LF would
    // not become a line, so the newest line is found below only if it is terminated as well.
    for (std::size_t start = 0, end; (end = log.find("\r\n", start)) != std::string::npos; start = end + 2)
        lines.push_back(log.substr(start, end - start));
    // The fixed indexes below need these lines to exist.
    ASSERT_GT(lines.size(), 6u);
    EXPECT_NE(std::string::npos, lines[0].find(" Date: ")) << lines[0];
    // The first nine characters of a line are a prefix before the message and are skipped. substr
    // throws on a line shorter than nine characters.
    EXPECT_EQ(lines[1].substr(9), "Initializing");
    EXPECT_EQ(lines[2].substr(9), "System information");
    const auto marker = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
        return line.find("Log size limit reached: ") != std::string::npos;
    });
    ASSERT_NE(marker, lines.end());
    // marker is an iterator, so marker[1] is the line after the marker: the log goes on with
    // filler as soon as the gap has been announced.
    EXPECT_EQ(marker[1].substr(9), filler);
    EXPECT_EQ(lines.back().substr(9), "the newest line");
    // The marker line and its two-byte line end are not counted against the limit, so the whole
    // log may exceed it by that much.
    EXPECT_LE(log.size() - marker->size() - 2, KLogger::kDefaultSizeLimit);
    // The lower bound catches a log that drops far more than it has to: with a limit of 32 MiB,
    // more than 24 MiB must remain.
    EXPECT_GT(log.size(), KLogger::kDefaultSizeLimit / 4 * 3);
}

TEST(SessionLifeTest, ErrorDeviceNameIsForgottenOnceRead)
{
    apitest::HostRig rig;
    rig.StartObject();
    // The caller owns the device that OpenDevice returns, so it is held in a unique_ptr.
    std::unique_ptr<DrvLib::MMDevice> recorder(rig->GetDeviceManager()->OpenDevice(-1));
    ASSERT_NE(nullptr, recorder);
    rig->SetErrorDeviceName(*recorder);
    char name[8] = "xxxxxxx";
    // A size of 0 and a null buffer are both refused without using up the name, which the next
    // call can still read.
    EXPECT_EQ(Result::NotAllowed, rig->GetErrorDeviceName(name, 0));
    EXPECT_EQ(Result::NotAllowed, rig->GetErrorDeviceName(nullptr, 8));
    // Two bytes hold one character and the terminator.
    EXPECT_EQ(0, rig->GetErrorDeviceName(name, 2));  // cut and terminated
    EXPECT_STREQ("D", name);
    // The shortened read above counts as reading the name. The next call still succeeds but gives
    // an empty string, even though this buffer has more room.
    EXPECT_EQ(0, rig->GetErrorDeviceName(name, 8));
    EXPECT_STREQ("", name);
}

// --- jobs ---------------------------------------------------------------------

TEST(SessionJobTest, OperationsAnswer27WhileAJobRuns)
{
    apitest::HostRig rig;
    rig.StartObject();
    rig.drive->InsertMedium(Testing::MediumKind::CdR);
    Quillon& s = *rig;
    // The events must be registered before the job starts, as WaitForJobs further down relies on
    // them to learn of its end.
    rig.events.Register(*s.GetCallBacks());
    auto control = std::make_shared<BlockingTask::Control>();
    ASSERT_EQ(0, apitest::StartBlockingJob(s, control));
    ASSERT_TRUE(s.IsBusy());

    int number = 0;
    char text[64] = {};
    bool flag = false;
    float factor = 0;
    std::uint32_t words[2] = {};
    SpeedEntry speeds[4] = {};
    DeviceInformationEx deviceEx;
    ProjectOptions options{};
    ISOInfoEx iso{};
    BootInfoEx boot = DefaultBootInfoEx();
    UDFOptionsEx udf{};
    CompressEncrypt compress{};
    DVDVideoOptions dvd{};
    // Each call is paired with its name so that a failure tells which one it was. The lambdas
    // capture the locals above by reference, and several share number and text as outputs.
    const std::vector<std::pair<const char*, std::function<int()>>> busy = {
            {"RescanDevices", [&] { return s.RescanDevices(); }},
            {"EnableImageDevice", [&] { return s.EnableImageDevice(true); }},
            {"SetBurnDevice", [&] { return s.SetBurnDevice('D'); }},
            {"AddBurnDevice", [&] { return s.AddBurnDevice('D'); }},
            {"RemoveBurnDevice", [&] { return s.RemoveBurnDevice('D'); }},
            {"SetReadDevice", [&] { return s.SetReadDevice('D'); }},
            {"GetReadDevice", [&] { return s.GetReadDevice(text); }},
            {"GetDeviceInformation", [&] { return s.GetDeviceInformation(-1, text, text, text); }},
            {"GetDeviceInformationEx", [&] { return s.GetDeviceInformationEx(-1, &deviceEx); }},
            {"GetDeviceCapabilities", [&] { return s.GetDeviceCapabilities(-1, words); }},
            {"GetDeviceCapabilitiesHandle", [&] { return s.GetDeviceCapabilitiesHandle(-1, &number); }},
            {"LoadMedium", [&] { return s.LoadMedium(-1, true); }},
            {"LockMedium", [&] { return s.LockMedium(-1, true); }},
            {"IsDeviceReady", [&] { return s.IsDeviceReady(-1, &flag); }},
            {"SetRegionalCode", [&] { return s.SetRegionalCode(-1, 2); }},
            {"EnableMCNDisabling", [&] { return s.EnableMCNDisabling(true); }},
            {"GetBurnSpeed", [&] { return s.GetBurnSpeed(-1, &number); }},
            {"SetBurnSpeed", [&] { return s.SetBurnSpeed(-1, 0); }},
            {"GetReadSpeed", [&] { return s.GetReadSpeed(-1, &number); }},
            {"SetReadSpeed", [&] { return s.SetReadSpeed(-1, 0); }},
            {"GetMaxBurnSpeed", [&] { return s.GetMaxBurnSpeed(-1, &number); }},
            {"GetMaxReadSpeed", [&] { return s.GetMaxReadSpeed(-1, &number); }},
            {"GetPossibleBurnSpeeds",
             [&] {
                 // number is the list's capacity on the way in and a count on the way out. It is
                 // shared with other calls, so it is set to the four entries of speeds just before
                 // use.
                 number = 4;
                 return s.GetPossibleBurnSpeeds(-1, speeds, &number);
             }},
            {"GetPossibleReadSpeeds",
             [&] {
                 number = 4;
                 return s.GetPossibleReadSpeeds(-1, speeds, &number);
             }},
            {"ConvertSpeedFromKBPerSec", [&] { return s.ConvertSpeedFromKBPerSec(1764, &factor); }},
            {"SetOptionsFromFile", [&] { return s.SetOptionsFromFile(KString("/nonexistent.xml")); }},
            {"SetCompressEncrypt", [&] { return s.SetCompressEncrypt(compress); }},
            {"CreateProject", [&] { return s.CreateProject(QLN_PROJECT_ISO, -1); }},
            {"DeleteProject", [&] { return s.DeleteProject(); }},
            {"StartJob", [&] { return apitest::StartBlockingJob(s, std::make_shared<BlockingTask::Control>()); }},
    };
    // The calls run one after another against the same blocked job, so none of them may end it or
    // change the session for the next.
    for (const auto& [name, call] : busy)
        EXPECT_EQ(Result::NotAllowedWhileBurning, call()) << name;

    // Reading the options and the selection stays possible, and the other
    // option setters reach the project (the ISO project has no UDF or
    // DVD-Video record).
    EXPECT_EQ(0, s.GetOptions(&options));
    EXPECT_EQ(0, s.GetActiveDevicesCount(&number));
    EXPECT_EQ(1, number);
    EXPECT_EQ(0, s.GetISOInfoEx(&iso));
    EXPECT_EQ(0, s.SetOptions(options));
    EXPECT_EQ(0, s.SetISOInfoEx(iso));
    EXPECT_EQ(0, s.SetBootInfoEx(boot));
    // NotAllowedForBurner instead of NotAllowedWhileBurning shows that the call got past the busy
    // check and was turned down by the project.
    EXPECT_EQ(Result::NotAllowedForBurner, s.SetUDFOptions(udf));
    EXPECT_EQ(Result::NotAllowedForBurner, s.SetDVDVideoOptions(dvd));

    // The task ends only after Release, on its own thread. Asking IsBusy before the job's end is
    // reported would race with it.
    control->Release();
    ASSERT_TRUE(rig.events.WaitForJobs(1));
    EXPECT_FALSE(s.IsBusy());
    EXPECT_EQ(0, s.SetOptions(options));
}

TEST(SessionJobTest, ShutdownAbortsTheRunningJobAndWaitsForIt)
{
    apitest::HostRig rig;
    rig.StartObject();
    rig.drive->InsertMedium(Testing::MediumKind::CdR);
    auto control = std::make_shared<BlockingTask::Control>();
    ASSERT_EQ(0, apitest::StartBlockingJob(*rig, control));

    // Release is never called here: the abort sent by Shutdown is what ends the task, and Shutdown
    // returns success only once the job is over.
    EXPECT_EQ(0, rig->Shutdown());
    EXPECT_TRUE(control->WasAborted());
    EXPECT_FALSE(rig->IsBusy());
    EXPECT_FALSE(rig->IsInitialised());
}

TEST(SessionJobTest, AJobThatDoesNotEndKeepsTheSession)
{
    apitest::HostRig rig;
    rig.StartObject();
    rig.drive->InsertMedium(Testing::MediumKind::CdR);
    rig.events.Register(*rig->GetCallBacks());
    auto control = std::make_shared<BlockingTask::Control>();
    // The task will note the abort but keep running until Release. This is set before the start so
    // that the task sees it from the beginning.
    control->honourAbort = false;
    ASSERT_EQ(0, apitest::StartBlockingJob(*rig, control));
    // A short limit makes Shutdown give up on the stubborn job soon.
    rig->SetJobEndWait(20);

    // When the wait runs out, Shutdown fails and takes nothing down: the session stays initialised
    // and busy, and can be shut down again later.
    EXPECT_EQ(Result::NotAllowedWhileBurning, rig->Shutdown());
    EXPECT_TRUE(control->WasAborted());
    EXPECT_TRUE(rig->IsInitialised());
    EXPECT_TRUE(rig->IsBusy());

    control->Release();
    // The second Shutdown may only be tried after the job has ended, or it would be refused like
    // the first.
    ASSERT_TRUE(rig.events.WaitForJobs(1));
    EXPECT_EQ(0, rig->Shutdown());
}

TEST(SessionJobTest, DestroyingTheSessionWaitsForTheJob)
{
    // The control is made outside the inner block so that it outlives the rig and can still be
    // asked after the session is destroyed.
    auto control = std::make_shared<BlockingTask::Control>();
    {
        apitest::HostRig rig;
        rig.StartObject();
        rig.drive->InsertMedium(Testing::MediumKind::CdR);
        ASSERT_EQ(0, apitest::StartBlockingJob(*rig, control));
    }
    EXPECT_TRUE(control->WasAborted());
}

// --- recorders --------------------------------------------------------------

TEST(SessionRecorderTest, SelectorsAndArgumentsAreCheckedBeforeTheRecorder)
{
    apitest::HostRig rig;
    rig.StartObject();
    int speed = 0;
    EXPECT_EQ(Result::BadRequest, rig->SetBurnSpeed(5, 1000));
    EXPECT_EQ(Result::BadRequest, rig->GetBurnSpeed(1, &speed));
    // A refused call still writes its output: speed was 0 and is now -1.
    EXPECT_EQ(-1, speed);
    EXPECT_EQ(Result::BadRequest, rig->SetRegionalCode(-3, 2));
    EXPECT_EQ(Result::BadParameter, rig->SetRegionalCode(-1, 7));
    EXPECT_EQ(Result::BadParameter, rig->SetRegionalCode(-1, 0));
    // ready starts as true, so the false below must come from the call. An empty drive is an
    // answer and not an error, hence the result 0.
    bool ready = true;
    EXPECT_EQ(0, rig->IsDeviceReady(0, &ready));
    EXPECT_FALSE(ready);
}

TEST(SessionRecorderTest, IdentityOfTheRecorder)
{
    apitest::HostRig rig;
    rig.StartObject();
    // The arrays hold 8, 16 and 4 characters plus a terminator. Shorter names are padded with
    // spaces to the full width, as the expected strings show.
    char vendor[9];
    char product[17];
    char revision[5];
    ASSERT_EQ(0, rig->GetDeviceInformation(-1, vendor, product, revision));
    EXPECT_STREQ("QUILLON ", vendor);
    EXPECT_STREQ("EMULATED BDRW   ", product);
    EXPECT_STREQ("1.00", revision);

    DeviceInformationEx info;
    // The fill pattern makes the zeros checked in reserved meaningful: the call must have cleared
    // those bytes itself.
    std::memset(&info, 0x55, sizeof(info));
    ASSERT_EQ(0, rig->GetDeviceInformationEx(-2, &info));
    EXPECT_EQ(0, std::strncmp(info.vendorProduct, "QUILLON", 7));
    EXPECT_STREQ("ATAPI", info.busType);
    EXPECT_EQ(0, info.reserved[0]);
    EXPECT_EQ(0, info.reserved[551]);

    KString letters;
    EXPECT_EQ(0, rig->GetBurnDevice(&letters));
    EXPECT_EQ("D", letters.ToUtf8());

    // Each row takes 50 bytes, so this has room for four, and row n starts at rows + 50 * n.
    char rows[50 * 4];
    int count = 0;
    EXPECT_EQ(0, rig->GetDevices(rows, &count, false));
    EXPECT_EQ(1, count);
    EXPECT_STREQ("D:  [1;0;0] QUILLON EMULATED BDRW 1.00", rows);
    count = 0;
    // With a null buffer only the count is given. count was set back to 0 first, so the 1 cannot
    // be left over from the call before.
    EXPECT_EQ(0, rig->GetDevices(nullptr, &count, true));
    EXPECT_EQ(1, count);
}

TEST(SessionRecorderTest, ImageRecorderIsListedFirstWhenOffered)
{
    apitest::HostRig rig;
    rig.StartObject(true);
    int count = 0;
    // The image recorder appears in the list but does not add to the active devices: one is active
    // while two are listed.
    EXPECT_EQ(0, rig->GetActiveDevicesCount(&count));
    EXPECT_EQ(1, count);
    char rows[50 * 4];
    EXPECT_EQ(0, rig->GetDevices(rows, &count, false));
    EXPECT_EQ(2, count);
    EXPECT_STREQ("#: Image device", rows);
    EXPECT_STREQ("D:  [1;0;0] QUILLON EMULATED BDRW 1.00", rows + 50);
}

TEST(SessionRecorderTest, MaximumSpeedIsRecordedWithoutAskingTheRecorder)
{
    apitest::HostRig rig;
    rig.StartObject();
    rig.drive->InsertMedium(Testing::MediumKind::CdR);
    int speed = -5;
    // A speed of 0 asks for the maximum. It is kept as a request, so GetBurnSpeed gives back 0 and
    // not a figure for the medium.
    EXPECT_EQ(0, rig->SetBurnSpeed(0, 0));
    EXPECT_TRUE(rig->IsMaxBurnSpeedRequested());
    EXPECT_EQ(0, rig->GetBurnSpeed(0, &speed));
    EXPECT_EQ(0, speed);

    EXPECT_EQ(0, rig->SetBurnSpeed(0, 1764));
    // Setting a definite speed withdraws the request for the maximum.
    EXPECT_FALSE(rig->IsMaxBurnSpeedRequested());
    EXPECT_EQ(0, rig->GetBurnSpeed(0, &speed));
    EXPECT_EQ(1764, speed);
}

TEST(SessionRecorderTest, MaxReadSpeedIsTheReadSpeed)
{
    apitest::HostRig rig;
    rig.StartObject();
    rig.drive->InsertMedium(Testing::MediumKind::CdR);
    int read = 0;
    int write = 0;
    ASSERT_EQ(0, rig->GetMaxReadSpeed(-1, &read));
    ASSERT_EQ(0, rig->GetMaxBurnSpeed(-1, &write));
    // Single CD speed is 176.4 kB/s, so 48 * 176.4 = 8467.2 is stored as 8467, and 40 * 176.4 =
    // 7056.
    EXPECT_EQ(8467, read);
    EXPECT_EQ(7056, write);
}

// Takes the factors of the first count entries in their order, so that a whole list can be
// compared at once. count must not exceed the entries in list; a count of 0 gives an empty vector.
std::vector<float> Factors(const SpeedEntry* list, int count)
{
    std::vector<float> factors;
    for (int i = 0; i < count; ++i)
        factors.push_back(list[i].factor);
    return factors;
}

TEST(SessionRecorderTest, PossibleSpeedsAsFactorsHighestFirst)
{
    apitest::HostRig rig;
    rig.StartObject();
    rig.drive->InsertMedium(Testing::MediumKind::DvdR);
    SpeedEntry list[8];
    std::memset(list, 0xEE, sizeof(list));
    int count = 8;
    ASSERT_EQ(0, rig->GetPossibleBurnSpeeds(-1, list, &count));
    EXPECT_EQ((std::vector<float>{16.0f, 8.0f, 4.0f, 2.0f}), Factors(list, count));
    // Single DVD speed is 1385 kB/s: 16 * 1385 = 22160 for the first entry and 2 * 1385 = 2770 for
    // the last.
    EXPECT_EQ(22160, list[0].kilobytesPerSecond);
    EXPECT_EQ(2770, list[3].kilobytesPerSecond);
    EXPECT_EQ(0xEE, list[0].reserved[0]);  // not written

    // A list too short: the first entries, 26 and the number needed.
    std::memset(list, 0xEE, sizeof(list));
    count = 1;
    EXPECT_EQ(Result::BufferTooSmall, rig->GetPossibleBurnSpeeds(-1, list, &count));
    EXPECT_EQ(4, count);
    EXPECT_EQ(16.0f, list[0].factor);
    // The second entry still holds the fill pattern, so nothing was written past the one entry the
    // caller allowed.
    EXPECT_EQ(0xEEEEEEEE, static_cast<std::uint32_t>(list[1].kilobytesPerSecond));
    count = 10;
    // Without a list the call only counts: the capacity of 10 passed in is replaced by 4, and the
    // result is 0.
    EXPECT_EQ(0, rig->GetPossibleBurnSpeeds(-1, nullptr, &count));
    EXPECT_EQ(4, count);

    rig.drive->RemoveMedium();
    rig.drive->InsertMedium(Testing::MediumKind::CdRw);
    count = 8;
    ASSERT_EQ(0, rig->GetPossibleBurnSpeeds(-1, list, &count));
    EXPECT_EQ((std::vector<float>{40.0f, 24.0f, 16.0f, 10.0f, 4.0f}), Factors(list, count));
    count = 8;
    ASSERT_EQ(0, rig->GetPossibleReadSpeeds(-1, list, &count));
    EXPECT_EQ((std::vector<float>{48.0f, 40.0f, 24.0f, 10.0f}), Factors(list, count));

    float factor = 0;
    // 1764 / 176.4 = 10, the CD factor, with a CD-RW in the drive.
    EXPECT_EQ(0, rig->ConvertSpeedFromKBPerSec(1764, &factor));
    EXPECT_FLOAT_EQ(10.0f, factor);
}

TEST(SessionRecorderTest, CapabilityHandles)
{
    apitest::HostRig rig;
    rig.StartObject();
    int first = -1;
    int second = -1;
    int third = -1;
    ASSERT_EQ(0, rig->GetDeviceCapabilitiesHandle(-1, &first));
    ASSERT_EQ(0, rig->GetDeviceCapabilitiesHandle(-1, &second));
    EXPECT_EQ(0, first);
    EXPECT_EQ(1, second);
    EXPECT_EQ(0, rig->ReleaseDeviceCapabilities(0));
    // A handle can be released once; the second release finds it unknown.
    EXPECT_EQ(Result::InvalidHandle, rig->ReleaseDeviceCapabilities(0));
    ASSERT_EQ(0, rig->GetDeviceCapabilitiesHandle(-1, &third));
    // Handle 0 is free by now but is not given out again, so an old handle cannot come to mean a
    // newer record.
    EXPECT_EQ(2, third);

    bool answer = false;
    EXPECT_EQ(0, rig->AnalyseDeviceCapability(1, 0x80000, &answer));  // CD-R write
    EXPECT_TRUE(answer);
    // answer was true from the call before, so the false that follows shows that a refused name
    // resets it.
    EXPECT_EQ(Result::BadCapabilityName, rig->AnalyseDeviceCapability(1, 0x0000FFFF00000027ull, &answer));
    EXPECT_FALSE(answer);
    // Handle 0 was released above, and -1 was never given out; both get the same answer.
    EXPECT_EQ(Result::InvalidHandle, rig->AnalyseDeviceCapability(0, 0x80000, &answer));
    EXPECT_EQ(Result::InvalidHandle, rig->AnalyseDeviceCapability(-1, 0x80000, &answer));

    std::uint32_t words[2] = {};
    ASSERT_EQ(0, rig->GetDeviceCapabilities(-1, words));
    EXPECT_NE(0u, words[0] & 0x80000);
}

// --- option records ----------------------------------------------------------

TEST(SessionOptionsTest, WithoutAProjectEveryRecordAnswers1)
{
    apitest::HostRig rig;
    rig.StartObject();
    ASSERT_EQ(0, rig->DeleteProject());
    ProjectOptions options;
    // The fill pattern shows that a refused GetOptions leaves the caller's record untouched.
    std::memset(&options, 0x5A, sizeof(options));
    EXPECT_EQ(Result::NotAllowed, rig->GetOptions(&options));
    EXPECT_EQ(0x5A, static_cast<unsigned char>(options.VolumeLabel[0]));
    EXPECT_EQ(Result::NotAllowed, rig->SetOptions(options));
    ISOInfoEx iso{};
    EXPECT_EQ(Result::NotAllowed, rig->GetISOInfoEx(&iso));
    CompressEncrypt compress{};
    EXPECT_EQ(Result::NotAllowed, rig->SetCompressEncrypt(compress));
}

TEST(SessionOptionsTest, RecordsReachTheProjectsSideInterfaces)
{
    apitest::HostRig rig;
    rig.StartObject();
    ProjectOptions options{};
    // Reading the current options first means that only the label differs when the record is set
    // again.
    ASSERT_EQ(0, rig->GetOptions(&options));
    std::strcpy(options.VolumeLabel, "SESSION");
    EXPECT_EQ(0, rig->SetOptions(options));
    ProjectOptions back{};
    ASSERT_EQ(0, rig->GetOptions(&back));
    EXPECT_STREQ("SESSION", back.VolumeLabel);

    UDFOptionsEx udf{};
    udf.Size = 41;
    EXPECT_EQ(Result::NotAllowedForBurner, rig->GetUDFOptions(&udf));  // an ISO project has no UDF options
    DVDVideoOptions dvd{};
    EXPECT_EQ(Result::NotAllowedForBurner, rig->SetDVDVideoOptions(dvd));

    CompressEncrypt compress{};
    compress.Compress = 255;
    compress.Encrypt = 1;
    compress.Password = "";
    EXPECT_EQ(Result::EmptyPassword, rig->SetCompressEncrypt(compress));
    // A null password is treated like an empty one while Encrypt is 1.
    compress.Password = nullptr;
    EXPECT_EQ(Result::EmptyPassword, rig->SetCompressEncrypt(compress));
    // With Encrypt at 255 the record is accepted although its password is still null, so the
    // password is checked only when Encrypt calls for it.
    compress.Encrypt = 255;
    EXPECT_EQ(0, rig->SetCompressEncrypt(compress));
}

}  // namespace
