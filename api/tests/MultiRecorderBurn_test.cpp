// Several recorders driven as one through the exported functions: three
// emulated recorders chosen with SetBurnDevice and AddBurnDevice receive one
// burn, and each disc reads back equal with osirrox; recorders holding
// different media are refused; a recorder that keeps failing ends the job
// with its own error, and the log and the error device name it; verification
// after the burn reads every recorder's disc back and names the recorder of a
// finding.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "api/include/QlnSDK.h"
#include "api/session/SessionPointer.h"
#include "api/tests/HostBurnSupport.h"
#include "filesystems/tree/FSObject.h"
#include "foundation/ResultCode.h"
#include "projects/core/IProject.h"
#include "testing/EmulatedRecorder.h"
#include "testing/EmulatedRecorderBackend.h"
#include "testing/MediumImage.h"
#include "testing/MediumProfile.h"
#include "testing/support/OutsideTools.h"
#include "testing/support/ScratchDir.h"

namespace {

using namespace hostburn;

// A file of size bytes in a pattern of the seed.
void WritePattern(const fs::path& path, std::size_t size, unsigned seed)
{
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 131 + seed * 17) >> 3);
    qlntest::WriteFile(path, bytes);
}

struct MultiRecorderBurnTest : apitest::HostTest {
    std::vector<std::shared_ptr<Testing::EmulatedRecorder>> drives;
    std::vector<KString> nodes;
    fs::path source;

    // The recorders are the test's own (the rig's "D" goes).
    void SetUp() override { backend->Remove(node); }

    // Recorders D:, E:, F: with the media (one to three), a session over
    // them that burns to all, and a project of a small tree.
    void Start(std::vector<Testing::MediumKind> media, bool verify = false)
    {
        for (Testing::MediumKind kind : media) {
            drives.push_back(std::make_shared<Testing::EmulatedRecorder>());
            drives.back()->InsertMedium(kind);
            nodes.push_back(backend->Add(drives.back()));
        }
        HostRig::Start();
        ASSERT_EQ(0, SetBurnDevice('D'));
        const char more[] = {'E', 'f'};  // letters in either case
        for (std::size_t i = 1; i < media.size(); ++i)
            ASSERT_EQ(0, AddBurnDevice(more[i - 1]));
        int count = 0;
        ASSERT_EQ(0, GetActiveDevicesCount(&count));
        EXPECT_EQ(static_cast<int>(media.size()), count);

        source = fs::path(dir.Path("source"));
        WritePattern(source / "first.bin", 300000, 1);
        WritePattern(source / "folder" / "second.bin", 2049, 2);
        WritePattern(source / "folder" / "deeper" / "third.bin", 1500000, 3);
        ASSERT_EQ(0, CreateProject(QLN_PROJECT_ISO, -1));
        ProjectOptions options = DataOptions(true);
        options.VerifyAfterBurn = verify ? 1 : 0;
        ASSERT_EQ(0, SetOptions(options));
        ASSERT_EQ(0, AddFolder(source));
    }

    // The session ended: the recorders go away.
    void TakeRecordersAway()
    {
        for (const KString& node : nodes)
            backend->Remove(node);
        nodes.clear();
        drives.clear();
        events.Clear();
    }

    std::string ExportDisc(std::size_t index)
    {
        const std::string path = dir.Path("disc" + std::to_string(index) + ".iso");
        std::string error;
        EXPECT_TRUE(Testing::MediumImage::ExportIso(*drives[index]->GetMedium(), path, &error)) << error;
        return path;
    }

    // The disc's volume extracted with osirrox equals the source tree (diff -r).
    void ExpectDiscHoldsTheSource(const std::string& image) { ExpectImageHolds(image, source); }
};

TEST_F(MultiRecorderBurnTest, OneBurnWritesIdenticalDiscsToThreeRecorders)
{
    QLN_REQUIRE_TOOLS("osirrox", "diff");
    for (Testing::MediumKind kind : {Testing::MediumKind::DvdPlusR, Testing::MediumKind::DvdR}) {
        SCOPED_TRACE(static_cast<int>(kind));
        Start({kind, kind, kind});
        ASSERT_EQ(0, Prepare());
        ASSERT_EQ(0, Burn());
        ASSERT_TRUE(events.WaitForJobs(1));
        EXPECT_EQ("", events.LastError());

        const std::string first = ExportDisc(0);
        for (std::size_t i = 0; i < drives.size(); ++i) {
            const std::string image = i == 0 ? first : ExportDisc(i);
            EXPECT_EQ(ScratchDir::ReadAll(first), ScratchDir::ReadAll(image)) << i;
            ExpectDiscHoldsTheSource(image);
            EXPECT_TRUE(drives[i]->GetMedium()->GetRecordedEnd() > 0);
        }
        ASSERT_EQ(0, DeInitialize());
        TakeRecordersAway();
    }
}

TEST_F(MultiRecorderBurnTest, RecordersWithDifferentMediaAreRefused)
{
    Start({Testing::MediumKind::DvdPlusR, Testing::MediumKind::DvdPlusR, Testing::MediumKind::DvdR});
    EXPECT_EQ(457, Prepare());  // the discs are not identical
    EXPECT_NE(0, Burn());
    for (auto& drive : drives)
        EXPECT_EQ(0, drive->GetMedium()->GetRecordedEnd());
}

TEST_F(MultiRecorderBurnTest, ARecorderThatKeepsFailingEndsTheJobWithItsError)
{
    Start({Testing::MediumKind::DvdPlusR, Testing::MediumKind::DvdPlusR, Testing::MediumKind::DvdPlusR});
    // write error
    const Testing::Fault fault = Testing::Fault::Always(0x2A, {0x03, 0x0C, 0x00});
    drives[1]->InjectFault(fault);
    ASSERT_EQ(0, Prepare());
    ASSERT_EQ(0, Burn());
    ASSERT_TRUE(events.WaitForJobs(1));

    char text[256] = {};
    int length = sizeof text;
    ASSERT_EQ(0, GetText(235, text, &length));
    EXPECT_EQ(std::string(text), events.LastError());
    const std::string log = dir.Path("log.txt");
    ASSERT_EQ(0, SaveLogToFile(log.c_str()));
    EXPECT_NE(std::string::npos, ScratchDir::ReadAll(log).find("Multi-recorder writer: E: failed to write"));
    char name[16] = {};
    ASSERT_EQ(0, GetErrorDeviceName(name, sizeof name));
    EXPECT_STREQ("E:", name);
}

// A recorder that cannot tell its medium, or its write speed, refuses the
// call with its own error, and the log names it, whichever compiler built
// the library (naming a member of several recorders forgets which failed).
TEST_F(MultiRecorderBurnTest, ARecorderThatCannotAnswerRefusesWithItsOwnError)
{
    const Testing::SenseCode internalFailure{0x04, 0x44, 0x00};
    // GET CONFIGURATION, then MODE SENSE (10) of the capabilities page
    struct Case {
        const char* what;
        std::uint8_t opcode;
        bool afterPrepare;
        const char* logged;
    };
    for (const Case& c : {Case{"medium", 0x46, false, "The call is refused: the medium in E: is not known."},
                          Case{"write speed", 0x5A, true,
                               "The call is refused: the write speed of E: cannot be read."}}) {
        SCOPED_TRACE(c.what);
        Start({Testing::MediumKind::DvdPlusR, Testing::MediumKind::DvdPlusR, Testing::MediumKind::DvdPlusR});
        if (c.afterPrepare) {
            ASSERT_EQ(0, Prepare());
        }
        drives[1]->InjectFault(Testing::Fault::Always(c.opcode, internalFailure));
        EXPECT_EQ(Result::SenseInternalTargetFailure, c.afterPrepare ? Burn() : Prepare());
        const std::string log = dir.Path("log.txt");
        ASSERT_EQ(0, SaveLogToFile(log.c_str()));
        EXPECT_NE(std::string::npos, ScratchDir::ReadAll(log).find(c.logged)) << ScratchDir::ReadAll(log);
        for (auto& drive : drives)
            EXPECT_EQ(0, drive->GetMedium()->GetRecordedEnd());
        ASSERT_EQ(0, DeInitialize());
        TakeRecordersAway();
    }
}

// The verification events among the job's events, in the order the host
// received them.
std::vector<std::string> VerifyNames(apitest::HostEvents& events)
{
    std::vector<std::string> names;
    for (const std::string& name : events.Names())
        if (name.rfind("StartVerify", 0) == 0 || name.rfind("Verify", 0) == 0)
            names.push_back(name);
    return names;
}

// A burn to two recorders with verification reads each disc back: every file
// is named once per recorder, and a sector that one recorder cannot read
// gives exactly one finding, under that recorder and file, while the other
// recorder's comparison of the same file goes on.
TEST_F(MultiRecorderBurnTest, VerificationReadsEachRecorderAndNamesTheOneThatDiffers)
{
    Start({Testing::MediumKind::DvdPlusR, Testing::MediumKind::DvdPlusR}, true);
    ASSERT_EQ(0, Prepare());
    // A sector in the middle of the largest file cannot be read on E:.
    const FileSys::FSObject* third =
            NewSDK::GetQuillon()->GetProject()->GetRoot()->FindByPath(KString("\\folder\\deeper\\third.bin"));
    ASSERT_NE(third, nullptr);
    // READ (10)
    Testing::Fault unreadable = Testing::Fault::Always(0x28, Testing::Sense::kUnrecoveredRead);
    unreadable.lba = third->AsFile()->GetLocation() + 300;
    unreadable.blocks = 1;
    drives[1]->InjectFault(unreadable);
    ASSERT_EQ(0, Burn());
    ASSERT_TRUE(events.WaitForJobs(1));
    EXPECT_EQ("", events.LastError());

    const std::string d = nodes[0].ToUtf8(), e = nodes[1].ToUtf8();
    EXPECT_EQ(VerifyNames(events),
              (std::vector<std::string>{"StartVerify", "VerifyFile " + d + "\\first.bin",
                                        "VerifyFile " + e + "\\first.bin", "VerifyFile " + d + "\\folder\\second.bin",
                                        "VerifyFile " + e + "\\folder\\second.bin",
                                        "VerifyFile " + d + "\\folder\\deeper\\third.bin",
                                        "VerifyFile " + e + "\\folder\\deeper\\third.bin",
                                        "VerifyError " + e + "\\folder\\deeper\\third.bin", "VerifyDone 1"}));
    // Both discs hold the whole burn; only E: fails to read it back.
    drives[1]->ClearFaults();
    EXPECT_EQ(ScratchDir::ReadAll(ExportDisc(0)), ScratchDir::ReadAll(ExportDisc(1)));
}

// A compressed and encrypted burn verifies on each recorder: the filter
// driver hands both drives' volumes the password, and each disc is compared
// decoded.
TEST_F(MultiRecorderBurnTest, ACompressedAndEncryptedBurnVerifiesOnEachRecorder)
{
    Start({Testing::MediumKind::DvdPlusR, Testing::MediumKind::DvdPlusR}, true);
    CompressEncrypt record;
    std::memset(&record, 0, sizeof record);
    record.Compress = 1;
    record.CompressionLevel = 6;
    record.Encrypt = 1;
    record.Password = "two recorders";
    ASSERT_EQ(0, SetCompressEncrypt(record));
    ASSERT_EQ(0, Prepare());
    ASSERT_EQ(0, Burn());
    ASSERT_TRUE(events.WaitForJobs(1));
    EXPECT_EQ("", events.LastError());
    const std::vector<std::string> names = VerifyNames(events);
    ASSERT_FALSE(names.empty());
    EXPECT_EQ(names.front(), "StartVerify");
    EXPECT_EQ(names.back(), "VerifyDone 0");
    EXPECT_EQ(names.size(), 2u + 2 * 3) << ::testing::PrintToString(names);
}

// Every writable medium of the emulator in two and three recorders driven as
// one: a burn and, where the medium is erasable, an erase and a second burn
// over the written (on DVD+RW and BD-RE: formatted) medium. Each disc holds the
// same sectors, and the first the source tree.
struct MediumCase {
    Testing::MediumKind kind;
    std::size_t recorders;
};

void PrintTo(const MediumCase& c, std::ostream* out)
{
    *out << Testing::MediumProfile::Get(c.kind).name << " x" << c.recorders;
}

// The library does not write BD-R in random recording mode, to one recorder or
// to several: Prepare answers Result::DiscNotWritable (21).
bool Refused(Testing::MediumKind kind) { return kind == Testing::MediumKind::BdRRandom; }

std::string CaseName(const ::testing::TestParamInfo<MediumCase>& info)
{
    std::string name = Testing::MediumProfile::Get(info.param.kind).name;
    for (char& c : name) {
        if (c == '+')
            c = 'P';
        else if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    }
    return name + "_x" + std::to_string(info.param.recorders);
}

struct MultiRecorderMediaTest : MultiRecorderBurnTest, ::testing::WithParamInterface<MediumCase> {
    void BurnToAll(int jobs)
    {
        ASSERT_EQ(0, Prepare());
        ASSERT_EQ(0, Burn());
        ASSERT_TRUE(events.WaitForJobs(jobs));
        ASSERT_EQ("", events.LastError());
        for (std::size_t i = 1; i < drives.size(); ++i)
            EXPECT_TRUE(drives[0]->GetMedium()->Sectors().HasSameSectors(drives[i]->GetMedium()->Sectors())) << i;
        ExpectDiscHoldsTheSource(ExportDisc(0));
    }
};

TEST_P(MultiRecorderMediaTest, BurnEraseAndBurnAgain)
{
    QLN_REQUIRE_TOOLS("osirrox", "diff");
    const MediumCase c = GetParam();
    Start(std::vector<Testing::MediumKind>(c.recorders, c.kind));
    if (Refused(c.kind)) {
        EXPECT_EQ(Result::DiscNotWritable, Prepare());
        return;
    }
    BurnToAll(1);
    if (HasFatalFailure() || !Testing::MediumProfile::Get(c.kind).erasable)
        return;
    ASSERT_EQ(0, Erase(1, 0));
    ASSERT_TRUE(events.WaitForJobs(2));
    EXPECT_EQ("", events.LastError());
    BurnToAll(3);
}

std::vector<MediumCase> WritableMedia()
{
    std::vector<MediumCase> cases;
    for (Testing::MediumKind kind :
         {Testing::MediumKind::CdR, Testing::MediumKind::CdRw, Testing::MediumKind::DvdR,
          Testing::MediumKind::DvdRDualLayer, Testing::MediumKind::DvdRwSequential,
          Testing::MediumKind::DvdRwRestricted, Testing::MediumKind::DvdPlusR, Testing::MediumKind::DvdPlusRDualLayer,
          Testing::MediumKind::DvdPlusRw, Testing::MediumKind::DvdRam, Testing::MediumKind::BdR,
          Testing::MediumKind::BdRPow, Testing::MediumKind::BdRRandom, Testing::MediumKind::BdRe}) {
        cases.push_back({kind, 2});
        cases.push_back({kind, 3});
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(EveryMedium, MultiRecorderMediaTest, ::testing::ValuesIn(WritableMedia()), CaseName);

}  // namespace
