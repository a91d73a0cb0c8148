// Formatting: the FORMAT UNIT parameter list of every medium, announcements,
// the wait for the end with its progress, its time limit and its abort.
#include "devices/media/MediumFormatter.h"
#include "devices/recorder/SenseCode.h"
#include "devices/tests/TransportRig.h"
#include "events/sink/CallBacks.h"
#include "foundation/KException.h"
#include "foundation/ResultCode.h"
#include "testing/devices/RecordingDevice.h"
#include "testing/support/ScratchDir.h"

#include <gtest/gtest.h>

using namespace DrvLib;
using qlntest::RecordedCommand;
using qlntest::Reply;

namespace {

// Counts its pauses instead of taking them.
class TestFormatter : public MediumFormatter {
public:
    using MediumFormatter::MediumFormatter;
    uint64_t sleptMs = 0;
    int sleeps = 0;

protected:
    // Returns at once, so a wait of many minutes runs in no time. The two counters are the only
    // trace of the pauses, and the tests compare them with the expected number and length of
    // polls.
    void Sleep(uint32_t ms) override
    {
        sleptMs += ms;
        ++sleeps;
    }
};

// A drive that takes every command; READ DISC INFORMATION answers "format in
// progress" notReadyPolls times, then succeeds.
struct FormatDrive {
    // Declared before device, whose initializer takes its address: members are built in this order
    // and destroyed in reverse, so the log outlives the device.
    qlntest::CapturingLogger log;
    qlntest::RecordingDevice device{qlntest::MakeInfo("V", "P"), &log};
    // Counted down by the responder itself, so it holds the polls still to be refused, not the
    // number first set.
    int notReadyPolls = 0;
    bool unitReady = true;
    uint16_t profile = 0x0014;  // DVD-RW sequential

    FormatDrive()
    {
        // The responder captures this and reads the members at the time of each command, so a test
        // may change them after construction. A copy of the struct would still answer from the
        // members of the original, so each drive is used where it was built.
        device.respond = [this](const RecordedCommand& c) {
            if (c.opcode() == 0x00 && !unitReady)
                return Reply::Sense(2, 0x04, 0x01);
            // Sense 2/04/04 is "not ready, format in progress". With notReadyPolls at 3 the first
            // three polls get it and the fourth falls through to the plain success below.
            if (c.opcode() == 0x51 && notReadyPolls > 0) {
                --notReadyPolls;
                return Reply::Sense(2, 0x04, 0x04);
            }
            // The eight bytes are the feature header of GET CONFIGURATION alone; the current
            // profile stands in bytes 6 and 7, high byte first, so 0x0014 becomes 0x00, 0x14.
            if (c.opcode() == 0x46) {
                std::vector<uint8_t> config(8, 0);
                config[6] = static_cast<uint8_t>(profile >> 8);
                config[7] = static_cast<uint8_t>(profile);
                return Reply::Data(config);
            }
            return Reply();
        };
    }

    // Data of the last FORMAT UNIT. When none was sent it is empty, so a comparison with an
    // expected list fails instead of reading a command that is not there.
    std::vector<uint8_t> FormatList() const
    {
        const auto formats = device.WithOpcode(0x04);
        return formats.empty() ? std::vector<uint8_t>() : formats.back().dataOut;
    }
};

TEST(MediumFormatter, ParameterListOfEveryMedium)
{
    const struct {
        const char* what;
        std::function<int(TestFormatter&, MMDevice&)> run;
        // The twelve bytes as they reach the drive: a four-byte header whose bytes 2 and 3 give
        // the descriptor length 8, then one descriptor. Byte 8 carries the format type in its
        // upper six bits, so type 0x15 is sent as 0x54; for BD-R type 0 its lower two bits carry
        // the recording mode 0, 1 or 2.
        std::vector<uint8_t> list;
        bool waits;
    } cases[] = {
            {"DVD-RW sequential to restricted overwrite",
             [](TestFormatter& f, MMDevice& d) { return f.FormatDVDRW(d, Speed(5540), MediumType::kDVDRWSequential); },
             {0, 0x82, 0, 8, 0, 0, 0, 0, 0x15 << 2, 0, 0, 16},
             true},
            {"DVD-RW restricted overwrite",
             [](TestFormatter& f, MMDevice& d) { return f.FormatDVDRW(d, Speed(5540), MediumType::kDVDRWRestricted); },
             {0, 0x82, 0, 8, 0, 0, 0, 0, 0x13 << 2, 0, 0, 16},
             true},
            {"BD-R SRM+POW",
             [](TestFormatter& f, MMDevice& d) { return f.FormatBDR(d, Speed(8990), 0); },
             {0, 0x82, 0, 8, 0, 0, 0, 0, 0x00, 0, 0, 0},
             true},
            {"BD-R SRM-POW",
             [](TestFormatter& f, MMDevice& d) { return f.FormatBDR(d, Speed(8990), 1); },
             {0, 0x82, 0, 8, 0, 0, 0, 0, 0x01, 0, 0, 0},
             true},
            {"BD-R RRM",
             [](TestFormatter& f, MMDevice& d) { return f.FormatBDR(d, Speed(8990), 2); },
             {0, 0x82, 0, 8, 0, 0, 0, 0, 0x02, 0, 0, 0},
             true},
            {"BD-RE",
             [](TestFormatter& f, MMDevice& d) { return f.FormatBDRE(d, Speed(8990)); },
             {0, 0x82, 0, 8, 0, 0, 0, 0, 0x31 << 2, 0, 0, 0},
             true},
            {"DVD+RW in the background",
             [](TestFormatter& f, MMDevice& d) { return f.FormatDVDPlusRW(d, Speed(5540)); },
             {0, 0x82, 0, 8, 0xFF, 0xFF, 0xFF, 0xFF, 0x26 << 2, 0, 0, 0},
             false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FormatDrive drive;
        // Set for every case, also for the one that does not wait: there the drive would report
        // "in progress" if it were polled, so zero pauses shows that the method returned without
        // waiting.
        drive.notReadyPolls = 3;
        TestFormatter formatter(nullptr);
        EXPECT_EQ(0, c.run(formatter, drive.device));
        EXPECT_EQ(c.list, drive.FormatList());
        EXPECT_EQ(0x11, drive.device.WithOpcode(0x04).back().cdb[1]);  // FmtData, format code 1
        if (c.waits) {
            EXPECT_EQ(3, formatter.sleeps);  // three polls not ready, the fourth done
            // Three pauses of 1000 ms each; this pins the poll interval as well as the count.
            EXPECT_EQ(3000u, formatter.sleptMs);
        } else {
            EXPECT_EQ(0, formatter.sleeps);
        }
    }
}

TEST(MediumFormatter, WhatIsNotFormatted)
{
    FormatDrive sequential;
    TestFormatter formatter(nullptr);
    // A DVD-RW type that says neither sequential nor restricted overwrite gives no format to
    // choose, so the call ends with an error before any FORMAT UNIT.
    EXPECT_EQ(Result::FormatDvdPlusRwError, formatter.FormatDVDRW(sequential.device, Speed(5540), MediumType::kDVDRW));
    EXPECT_TRUE(sequential.device.WithOpcode(0x04).empty());

    FormatDrive bd;
    // Only the modes 0 to 2 exist. Values on both sides of that range throw, and the empty command
    // list below shows that the check comes before the drive is touched at all.
    EXPECT_THROW(formatter.FormatBDR(bd.device, Speed(8990), 3), KException);
    EXPECT_THROW(formatter.FormatBDR(bd.device, Speed(8990), -1), KException);
    EXPECT_TRUE(bd.device.commands.empty());

    // Never ready within the 30 s of the readiness wait: no FORMAT UNIT.
    FormatDrive busy;
    busy.unitReady = false;
    EXPECT_EQ(Result::FormatDvdPlusRwError, formatter.FormatBDRE(busy.device, Speed(8990)));
    EXPECT_TRUE(busy.device.WithOpcode(0x04).empty());
    // The readiness wait pauses through the device, not through the formatter's Sleep, so its time
    // is added up here. The bound lies below 30 s, which leaves the exact number of polls open.
    EXPECT_GE(busy.device.slept, 25000);

    FormatDrive refused;
    // Replaces the responder of FormatDrive, so unitReady and notReadyPolls no longer count. Only
    // FORMAT UNIT is refused; the readiness wait before it must succeed, or the refusal would not
    // be reached.
    refused.device.respond = [](const RecordedCommand& c) {
        return c.opcode() == 0x04 ? Reply::Sense(5, 0x26, 0x00) : Reply();
    };
    EXPECT_EQ(Result::FormatDvdPlusRwError, formatter.FormatBDRE(refused.device, Speed(8990)));
    // A DVD+RW answers with the drive's reason.
    EXPECT_EQ(SenseToErrorCode(SenseCode(0x05, 0x26, 0x00)), formatter.FormatDVDPlusRW(refused.device, Speed(5540)));
}

TEST(MediumFormatter, TheWaitReportsProgressAndEnds)
{
    qlntest::CapturingLogger log;
    qlntest::RecordingDevice device(qlntest::MakeInfo("V", "P"), &log);
    int polls = 0;
    // Counts upwards to three refused polls; every later READ DISC INFORMATION succeeds, which is
    // what ends the wait with 0.
    device.respond = [&polls](const RecordedCommand& c) {
        if (c.opcode() != 0x51 || polls >= 3)
            return Reply();
        ++polls;
        return Reply::Sense(2, 0x04, 0x04);
    };
    TestFormatter formatter(nullptr);
    EXPECT_EQ(0, formatter.WaitWhileFormatting(device));
    EXPECT_EQ(3, formatter.sleeps);

    // A drive that formats for ever: the limit ends the wait.
    FormatDrive forever;
    // About a thousand million polls, far more than the limit allows, yet still within an int.
    forever.notReadyPolls = 1 << 30;
    TestFormatter patient(nullptr);
    EXPECT_EQ(Result::FormatDvdPlusRwError, patient.WaitWhileFormatting(forever.device));
    // No real time passes here, so the wait can reach its limit only by adding up the pauses it
    // asked for. The sum must meet the limit exactly, without one pause too many.
    EXPECT_EQ(MediumFormatter::kWaitLimitMs, patient.sleptMs);

    // The job is aborted: the wait ends at the next poll.
    FormatDrive aborted;
    aborted.notReadyPolls = 1 << 30;
    TestFormatter stopping(nullptr);
    int asked = 0;
    // False for the first five questions, true from the sixth. Five pauses therefore mean one
    // question per poll, asked before the pause, so an abort costs no further pause.
    stopping.SetAbortCheck([&asked] { return ++asked > 5; });
    EXPECT_EQ(Result::AbortedByUser, stopping.WaitWhileFormatting(aborted.device));
    EXPECT_EQ(5, stopping.sleeps);
}

TEST(MediumFormatter, EmulatedDvdRwBecomesRestrictedOverwriteWithProgress)
{
    qlntest::TransportRig rig(qlntest::Transport::Minimal);
    rig.recorder->InsertMedium(Testing::MediumKind::DvdRwSequential);
    CallBacks events;
    // The logger is one instance for the whole process. Without clearing it, lines left by an
    // earlier test could satisfy the searches below.
    KLogger::Instance()->Clear();
    TestFormatter formatter(&events);
    std::vector<float> progress;
    formatter.SetProgressHandler([&progress](float f) { progress.push_back(f); });
    ASSERT_EQ(0, formatter.FormatDVDRW(*rig.device, Speed(5540), rig.device->GetMediumType()));
    // The type is read from the device again, so it shows what the format did to the emulated
    // medium and not the value passed in.
    EXPECT_EQ(MediumType::kDVDRWRestricted, rig.device->GetMediumType().GetCode());
    // Must stop the test when it fails, because back() on an empty vector below is undefined.
    ASSERT_FALSE(progress.empty());
    for (size_t i = 1; i < progress.size(); ++i)
        EXPECT_GE(progress[i], progress[i - 1]);
    // Progress stays below 1; the end is told by the return value, not by a last report of 1.0.
    EXPECT_LT(progress.back(), 1.0f);

    ScratchDir dir;
    ASSERT_EQ(0, KLogger::Instance()->SaveToFile(KString(dir.Path("log").c_str())));
    const std::string text = ScratchDir::ReadAll(dir.Path("log"));
    // The search is for the exact text, so the spelling here has to follow that of the logged
    // line.
    EXPECT_NE(std::string::npos, text.find("Formating DVD-RW"));
    EXPECT_NE(std::string::npos, text.find("Formating is done, burn resume"));
}

TEST(MediumFormatter, BDRecordingModeNames)
{
    KString name;
    FormatBDRecordingModeName(&name, 1);
    EXPECT_EQ(KString("BD-R SRM-POW"), name);
    // The same string is used for all three modes, so an exact match also shows that the function
    // replaces the old content and does not append to it.
    FormatBDRecordingModeName(&name, 0);
    EXPECT_EQ(KString("BD-R SRM+POW"), name);
    FormatBDRecordingModeName(&name, 2);
    EXPECT_EQ(KString("BD-R RRM"), name);

    FormatDrive drive;
    CallBacks events;
    KLogger::Instance()->Clear();
    TestFormatter formatter(&events);
    // Ties the name to the format: mode 1 must appear in the log under the name checked above.
    EXPECT_EQ(0, formatter.FormatBDR(drive.device, Speed(8990), 1));
    ScratchDir dir;
    ASSERT_EQ(0, KLogger::Instance()->SaveToFile(KString(dir.Path("log").c_str())));
    EXPECT_NE(std::string::npos, ScratchDir::ReadAll(dir.Path("log")).find("Formating BD-R SRM-POW"));
}

}  // namespace
