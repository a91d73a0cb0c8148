// The read-back tasks on their own: a file import refuses names of a tree
// that would leave the target folder, however the tree was made; an aborted
// image creation leaves no image and no cue sheet; a WAVE file's header
// holds its sizes.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "devices/cd/WaveFileWriter.h"
#include "engine/readback/ImageCreateTask.h"
#include "engine/readback/ImportFileTask.h"
#include "engine/tests/WriteTestSupport.h"
#include "filesystems/tree/FileTree.h"
#include "foundation/ResultCode.h"
#include "testing/support/ScratchDir.h"

using namespace Projects;

namespace {

std::shared_ptr<FileSys::Directory> TreeWith(const std::vector<const char*>& names)
{
    std::shared_ptr<FileSys::Directory> root(FileSys::NewDirectory(FSTimes::Now(), FileSys::kAttrDirectory));
    for (const char* name : names)
        root->AddChild(KString(name), FileSys::NewFile(KString(), FSTimes::Now(), 0, 0));
    return root;
}

TEST(ReadbackTasksTest, AnImportRefusesNamesThatLeaveTheTargetFolder)
{
    writetest::EmulatedRig rig(Testing::MediumKind::DvdRom);
    ScratchDir scratch;
    const std::string target = scratch.Path("target");
    std::filesystem::create_directories(target);
    for (const char* bad : {"..", ".", "a/b", "a\\b", "tab\there"}) {
        SCOPED_TRACE(bad);
        ImportFileTask task(ImportFileRecord{TreeWith({bad}), KString(""), KString(target.c_str())}, nullptr);
        EXPECT_EQ(Result::InvalidPath, task.Run(rig.device.get()));
    }
    EXPECT_TRUE(std::filesystem::is_empty(target));
    EXPECT_EQ(
            std::distance(std::filesystem::directory_iterator(scratch.Path("")), std::filesystem::directory_iterator()),
            1);  // the target alone
    ImportFileTask good(ImportFileRecord{TreeWith({"fine.txt"}), KString(""), KString(target.c_str())}, nullptr);
    EXPECT_EQ(0, good.Run(rig.device.get()));
    EXPECT_TRUE(std::filesystem::is_regular_file(target + "/fine.txt"));
}

TEST(ReadbackTasksTest, AnAbortedImageLeavesNoImageAndNoCueSheet)
{
    writetest::EmulatedRig rig(Testing::MediumKind::DvdRom);
    ScratchDir scratch;
    const std::string source = scratch.Write("source.iso", std::vector<std::uint8_t>(2048 * 64, 7));
    rig.recorder->InsertMedium(Testing::MediumImage::LoadIso(source, Testing::MediumKind::DvdRom));
    ImageCreateRecord record{};
    const std::string image = scratch.Path("image.bin");
    std::strcpy(record.ImagePath, image.c_str());
    record.ImageFormat = kRawImageFormat;
    scratch.Write("image.cue", "stale");
    ImageCreateTask task(record, nullptr, kCreateImageBit | kCompareImageBit);
    task.Abort();
    EXPECT_EQ(Result::AbortedByUser, task.Run(rig.device.get()));
    EXPECT_FALSE(std::filesystem::exists(image));
    EXPECT_FALSE(std::filesystem::exists(scratch.Path("image.cue")));
    EXPECT_FALSE(std::filesystem::exists(image + ".verificate.txt"));
}

TEST(ReadbackTasksTest, AWaveFileHoldsItsSizes)
{
    ScratchDir scratch;
    const std::string path = scratch.Path("t.wav");
    {
        WaveFileWriter writer;
        ASSERT_TRUE(writer.Open(KString(path.c_str()), "wb"));
        const std::vector<std::uint8_t> data(1000, 3);
        EXPECT_EQ(1000u, writer.Write(data.data(), 1000));
    }
    const std::string bytes = ScratchDir::ReadAll(path);
    ASSERT_EQ(bytes.size(), 1044u);
    std::uint32_t riff = 0, data = 0;
    std::memcpy(&riff, bytes.data() + 4, 4);
    std::memcpy(&data, bytes.data() + 40, 4);
    EXPECT_EQ(riff, 1036u);
    EXPECT_EQ(data, 1000u);
    WaveFileWriter text;
    EXPECT_THROW(text.Open(KString(path.c_str()), "w"), KException);
}

}  // namespace
