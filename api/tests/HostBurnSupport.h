// Test support for burns driven through the exported functions as a host
// drives them: file trees, the events of the jobs, the options of a data
// disc, and a fixture over one emulated recorder with the checks of what a
// burn wrote (osirrox extraction compared with diff).
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "api/include/QlnSDK.h"
#include "api/session/SessionPointer.h"
#include "api/tests/HostEvents.h"
#include "testing/EmulatedRecorder.h"
#include "testing/EmulatedRecorderBackend.h"
#include "testing/MediumImage.h"
#include "testing/support/OutsideTools.h"
#include "testing/support/ScratchDir.h"

namespace hostburn {

namespace fs = std::filesystem;

using qlntest::WriteFile;

inline std::string Bytes(std::size_t size, unsigned seed) { return qlntest::PatternBytes(size, seed); }

// A small tree: non-ASCII names, an empty file, files of one sector and
// past it, and nested folders.
inline void MakeTree(const fs::path& root, std::size_t bigSize = 70000)
{
    WriteFile(root / "read me.txt", "first file\n");
    WriteFile(root / "caf\xC3\xA9 cr\xC3\xA8me.txt", "accents\n");
    WriteFile(root / "\xE6\x97\xA5\xE6\x9C\xAC.txt", "kanji\n");
    WriteFile(root / "empty", "");
    WriteFile(root / "one.bin", Bytes(2048, 1));
    WriteFile(root /
                      "Gr\xC3\xBC\xC3\x9F"
                      "e" /
                      "past.bin",
              Bytes(2049, 2));
    WriteFile(root /
                      "Gr\xC3\xBC\xC3\x9F"
                      "e" /
                      "deep" / "big.bin",
              Bytes(bigSize, 3));
}

using Events = apitest::HostEvents;

inline ProjectOptions DataOptions(bool finalize)
{
    ProjectOptions options;
    EXPECT_EQ(0, GetOptions(&options));
    std::memset(options.VolumeLabel, 0, sizeof options.VolumeLabel);
    std::strcpy(options.VolumeLabel, "QLN_API");
    options.Joliet = 1;
    options.RockRidge = 1;
    options.Finalize = finalize ? 1 : 0;
    options.EjectAfterBurn = 0;
    return options;
}

inline int AddFolder(const fs::path& source, const char* destination = "\\", int placement = 0)
{
    AddDirParams params;
    std::memset(&params, 0, sizeof params);
    const std::string path = source.string();
    params.SourcePath = path.c_str();
    params.Destination = destination;
    params.FileMask = "";
    params.Attributes = 0x37;
    params.Recursive = 1;
    params.Placement = placement;
    return AddDir(params);
}

struct HostBurnTest : ::testing::Test {
    Testing::ScopedRecorderBackend backend;
    std::shared_ptr<Testing::EmulatedRecorder> drive = std::make_shared<Testing::EmulatedRecorder>();
    ScratchDir dir;
    Events events;

    void SetUp() override { backend->Add(drive); }
    void TearDown() override
    {
        if (NewSDK::GetQuillon() != nullptr) {
            EXPECT_EQ(0, DeInitialize());
        }
    }
    void Start(int offerImageDevice = 0)
    {
        ASSERT_EQ(0, Initialize("burn test", 0, offerImageDevice));
        events.Register();
    }

    // Prepare and Burn of the current project, then the job's end.
    void BurnProject()
    {
        ASSERT_EQ(0, Prepare());
        ASSERT_EQ(0, Burn());
        ASSERT_TRUE(events.WaitForJobs(1));
        EXPECT_EQ("", events.LastError());
    }

    std::string ExportMedium(const std::string& name)
    {
        const std::string path = dir / name;
        std::string error;
        EXPECT_TRUE(Testing::MediumImage::ExportIso(*drive->GetMedium(), path, &error)) << error;
        return path;
    }

    // The volume that starts at sector start extracted with osirrox and
    // compared with expected by diff -r.
    void ExpectImageHolds(const std::string& image, const fs::path& expected, std::uint32_t start = 0)
    {
        const std::string out = dir / ("out" + std::to_string(++extracts_));
        const qlntest::ToolRun extracted = qlntest::ExtractIso(image, out, start);
        ASSERT_EQ(0, extracted.status) << extracted.Output();
        const qlntest::ToolRun diff = qlntest::DiffTrees(expected.string(), out);
        EXPECT_EQ(0, diff.status) << diff.Output();
    }

private:
    int extracts_ = 0;
};

}  // namespace hostburn
