// The read-back tasks on their own: a file import refuses names of a tree
// that would leave the target folder, however the tree was made; an aborted
// image creation leaves no image and no cue sheet; a WAVE file's header
// holds its sizes; a task that the read recorder fails names it.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>

#include "devices/cd/WaveFileWriter.h"
#include "engine/audio/AudioTrackPlayTask.h"
#include "engine/readback/ImageCreateTask.h"
#include "engine/readback/ImportFileTask.h"
#include "engine/readback/SaveTrackTask.h"
#include "engine/readback/VerifyFileTask.h"
#include "engine/tests/WriteTestSupport.h"
#include "filesystems/tree/FileTree.h"
#include "foundation/ResultCode.h"
#include "testing/devices/ImageDiscRig.h"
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

// The recorder is the error device when it fails the task (no medium, a
// refused query, an unreadable sector); an abort, a host's argument and a
// local file that cannot be written name nothing.
TEST(ReadbackTasksTest, AReadbackTaskNamesTheRecorderOnlyWhenItFailsTheTask)
{
    ScratchDir scratch;
    const std::string target = scratch.Path("target");
    std::filesystem::create_directories(target);
    const std::string missing = scratch.Path("missing/file");
    auto image = [](const std::string& path) {
        ImageCreateRecord record{};
        std::strcpy(record.ImagePath, path.c_str());
        return std::make_unique<ImageCreateTask>(record, nullptr, kCreateImageBit);
    };
    auto track = [](std::uint16_t number, const std::string& path) {
        return std::make_unique<SaveTrackTask>(SaveTrackRecord{number, kSaveUserData, KString(path.c_str())}, nullptr);
    };
    // READ TRACK INFORMATION and its stand-in READ TOC/PMA/ATIP refused.
    std::vector<Testing::Fault> refusedQuery(2);
    for (std::size_t i = 0; i < 2; ++i) {
        refusedQuery[i].opcode = i == 0 ? 0x52 : 0x43;
        refusedQuery[i].sense = {0x02, 0x3A, 0x00};
        refusedQuery[i].count = -1;
    }
    const struct {
        const char* what;
        std::set<std::int32_t> unreadable;
        bool noMedium;
        bool refuseQuery;
        std::function<std::unique_ptr<ITask>()> make;
        int code;
        bool named;
    } cases[] = {
            {"image, unreadable sector",
             {100},
             false,
             false,
             [&] { return image(scratch.Path("a.iso")); },
             Result::SenseUnrecoveredReadError,
             true},
            {"image, no medium",
             {},
             true,
             false,
             [&] { return image(scratch.Path("b.iso")); },
             Result::SenseNoAdditionalSenseInformation,
             true},
            {"image, file not creatable",
             {},
             false,
             false,
             [&] { return image(missing); },
             Result::GeneralError,
             false},
            {"image, aborted",
             {},
             false,
             false,
             [&] {
                 auto task = image(scratch.Path("c.iso"));
                 task->Abort();
                 return task;
             },
             Result::AbortedByUser,
             false},
            {"track, unreadable sector",
             {100},
             false,
             false,
             [&] { return track(1, scratch.Path("t1")); },
             Result::SenseUnrecoveredReadError,
             true},
            {"track, query refused",
             {},
             false,
             true,
             [&] { return track(1, scratch.Path("t2")); },
             Result::SenseMediumNotPresent,
             true},
            {"track, not on the disc",
             {},
             false,
             false,
             [&] { return track(9, scratch.Path("t3")); },
             Result::BadParameter,
             false},
            {"track, file not creatable",
             {},
             false,
             false,
             [&] { return track(1, missing); },
             Result::FileNotOpened,
             false},
            {"import, no medium",
             {},
             true,
             false,
             [&] {
                 return std::make_unique<ImportFileTask>(
                         ImportFileRecord{TreeWith({"a"}), KString(""), KString(target.c_str())}, nullptr);
             },
             Result::NoMedium,
             true},
            {"verification, no medium",
             {},
             true,
             false,
             [&] {
                 return std::make_unique<VerifyFileTask>(VerifyFileRecord{TreeWith({"a"}), KString("")}, nullptr);
             },
             Result::NoMedium,
             true},
            {"play, query refused",
             {},
             false,
             true,
             [&] { return std::make_unique<AudioTrackPlayTask>(1, nullptr); },
             Result::GeneralError,
             true},
            {"play, a data track",
             {},
             false,
             false,
             [&] { return std::make_unique<AudioTrackPlayTask>(1, nullptr); },
             Result::GeneralError,
             false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        writetest::EmulatedRig rig(Testing::MediumKind::DvdRom);
        if (c.noMedium)
            rig.recorder->RemoveMedium();
        else
            rig.recorder->InsertMedium(qlntest::MakeClosedMedium(std::vector<std::uint8_t>(2048 * 300, 0x33),
                                                                 Testing::MediumKind::DvdRom, {0}, c.unreadable));
        for (const Testing::Fault& fault : c.refuseQuery ? refusedQuery : std::vector<Testing::Fault>())
            rig.recorder->InjectFault(fault);
        std::unique_ptr<ITask> task = c.make();
        EXPECT_EQ(c.code, task->Run(rig.device.get()));
        EXPECT_EQ(c.named ? rig.device->GetName().ToUtf8() : std::string(), task->GetFailedRecorderName().ToUtf8());
    }
}

}  // namespace
