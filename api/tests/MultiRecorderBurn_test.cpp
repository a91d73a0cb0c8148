// Several recorders driven as one through the exported functions: three
// emulated recorders chosen with SetBurnDevice and AddBurnDevice receive one
// burn, and each disc reads back equal with osirrox; recorders holding
// different media are refused; a recorder that keeps failing ends the job
// with its own error, and the log names it.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "api/include/QlnSDK.h"
#include "api/session/SessionPointer.h"
#include "api/tests/HostBurnSupport.h"
#include "testing/EmulatedRecorder.h"
#include "testing/EmulatedRecorderBackend.h"
#include "testing/MediumImage.h"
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

struct MultiRecorderBurnTest : ::testing::Test {
    Testing::ScopedRecorderBackend backend;
    std::vector<std::shared_ptr<Testing::EmulatedRecorder>> drives;
    std::vector<KString> nodes;
    ScratchDir dir;
    fs::path source;
    Events events;
    int extracts = 0;

    void TearDown() override
    {
        if (NewSDK::GetQuillon() != nullptr) {
            EXPECT_EQ(0, DeInitialize());
        }
    }

    // Recorders D:, E:, F: with the media, a session over them that burns to
    // all three, and a project of a small tree.
    void Start(std::vector<Testing::MediumKind> media)
    {
        for (Testing::MediumKind kind : media) {
            drives.push_back(std::make_shared<Testing::EmulatedRecorder>());
            drives.back()->InsertMedium(kind);
            nodes.push_back(backend->Add(drives.back()));
        }
        ASSERT_EQ(0, Initialize("multi-recorder test", 0, 0));
        events.Register();
        ASSERT_EQ(0, SetBurnDevice('D'));
        ASSERT_EQ(0, AddBurnDevice('E'));
        ASSERT_EQ(0, AddBurnDevice('f'));
        int count = 0;
        ASSERT_EQ(0, GetActiveDevicesCount(&count));
        EXPECT_EQ(3, count);

        source = fs::path(dir.Path("source"));
        WritePattern(source / "first.bin", 300000, 1);
        WritePattern(source / "folder" / "second.bin", 2049, 2);
        WritePattern(source / "folder" / "deeper" / "third.bin", 1500000, 3);
        ASSERT_EQ(0, CreateProject(2, -1));
        ASSERT_EQ(0, SetOptions(DataOptions(true)));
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
    void ExpectDiscHoldsTheSource(const std::string& image)
    {
        const std::string out = dir.Path("out" + std::to_string(++extracts));
        const qlntest::ToolRun extracted = qlntest::ExtractIso(image, out);
        ASSERT_EQ(0, extracted.status) << extracted.Output();
        const qlntest::ToolRun differences = qlntest::DiffTrees(source.string(), out);
        EXPECT_EQ(0, differences.status) << differences.Output();
    }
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
    Testing::Fault fault;
    fault.opcode = 0x2A;
    fault.sense = {0x03, 0x0C, 0x00};  // write error
    fault.count = -1;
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
}

}  // namespace
