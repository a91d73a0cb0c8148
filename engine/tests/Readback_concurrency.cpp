// The read-back jobs' reader threads and the job thread at full speed, with an
// abort from a third thread at any moment: the job ends with 0 and a whole
// file, or with Result::AbortedByUser (138), and its reader is joined before
// the ring goes.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "engine/readback/ImageCreateTask.h"
#include "engine/readback/ImportFileTask.h"
#include "engine/readback/SaveTrackTask.h"
#include "engine/tests/WriteTestSupport.h"
#include "filesystems/tree/FileTree.h"
#include "foundation/ResultCode.h"
#include "testing/devices/ImageDiscRig.h"
#include "testing/support/ScratchDir.h"

using namespace Projects;

namespace {

// Runs the task on a thread of its own and aborts it (by abort) after wait
// spins.
int RunAndAbort(ITask& task, DrvLib::MMDevice& device, int wait, void (ITask::*abort)() = &ITask::Abort)
{
    std::atomic<int> result{-1};
    std::thread job([&] { result.store(task.Run(&device)); });
    for (int i = 0; i < wait; ++i)
        std::this_thread::yield();
    (task.*abort)();
    job.join();
    return result.load();
}

TEST(ReadbackConcurrency, AnAbortAtAnyMomentEndsAnImageWholeOrNotAtAll)
{
    writetest::EmulatedRig rig(Testing::MediumKind::DvdRom);
    std::vector<std::uint8_t> bytes(2048 * 3000);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(i / 2048 + i);
    rig.recorder->InsertMedium(qlntest::MakeClosedMedium(bytes, Testing::MediumKind::DvdRom));
    ScratchDir scratch;
    const std::string image = scratch.Path("image.iso");
    for (int wait : {0, 100, 1000, 10000, 100000}) {
        SCOPED_TRACE(wait);
        std::filesystem::remove(image);  // a whole image of the run before
        ImageCreateRecord record{};
        std::strcpy(record.ImagePath, image.c_str());
        ImageCreateTask task(record, nullptr, kCreateImageBit);
        const int result = RunAndAbort(task, *rig.device, wait);
        if (result == 0) {
            EXPECT_EQ(ScratchDir::ReadAll(image), std::string(bytes.begin(), bytes.end()));
        } else {
            EXPECT_EQ(result, Result::AbortedByUser);
            EXPECT_FALSE(std::filesystem::exists(image));
        }
    }
}

TEST(ReadbackConcurrency, AnAbortedTrackSavingKeepsWhatItWrote)
{
    writetest::EmulatedRig rig(Testing::MediumKind::DvdRom);
    std::vector<std::uint8_t> bytes(2048 * 3000, 0x5A);
    rig.recorder->InsertMedium(qlntest::MakeClosedMedium(bytes, Testing::MediumKind::DvdRom));
    ScratchDir scratch;
    const std::string path = scratch.Path("track.iso");
    for (int wait : {0, 1000, 100000}) {
        SCOPED_TRACE(wait);
        std::filesystem::remove(path);
        SaveTrackTask task(SaveTrackRecord{1, kSaveUserData, KString(path.c_str())}, nullptr);
        const int result = RunAndAbort(task, *rig.device, wait);
        const std::string saved = ScratchDir::ReadAll(path);
        if (result == 0) {
            EXPECT_EQ(saved.size(), bytes.size());
        } else {
            EXPECT_EQ(result, Result::AbortedByUser);
            EXPECT_LE(saved.size(), bytes.size());
            EXPECT_EQ(saved.size() % 2048, 0u);
        }
    }
}

// The abort of a process that exits: a saved track and the file an import
// stopped at are removed (a plain abort keeps them), a whole one stays.
TEST(ReadbackConcurrency, AnAbortAtTheExitLeavesNoPartialFile)
{
    writetest::EmulatedRig rig(Testing::MediumKind::DvdRom);
    const std::vector<std::uint8_t> bytes(2048 * 3000, 0x5A);
    rig.recorder->InsertMedium(qlntest::MakeClosedMedium(bytes, Testing::MediumKind::DvdRom));
    ScratchDir scratch;
    const std::string source = scratch.Write("source.bin", bytes);
    const std::string target = scratch.Path("target");
    std::filesystem::create_directories(target);
    const std::string track = scratch.Path("track.iso");
    const std::string imported = target + "/imported.bin";
    for (int wait : {0, 1000, 100000}) {
        SCOPED_TRACE(wait);
        std::filesystem::remove(track);
        SaveTrackTask saving(SaveTrackRecord{1, kSaveUserData, KString(track.c_str())}, nullptr);
        if (RunAndAbort(saving, *rig.device, wait, &ITask::AbortDiscarding) == 0)
            EXPECT_EQ(std::filesystem::file_size(track), bytes.size());
        else
            EXPECT_FALSE(std::filesystem::exists(track));

        std::filesystem::remove(imported);
        std::shared_ptr<FileSys::Directory> tree(FileSys::NewDirectory(FSTimes::Now(), FileSys::kAttrDirectory));
        tree->AddChild(KString("imported.bin"),
                       FileSys::NewFile(KString(source.c_str()), FSTimes::Now(), 0, bytes.size()));
        ImportFileTask import(ImportFileRecord{tree, KString(""), KString(target.c_str())}, nullptr);
        if (RunAndAbort(import, *rig.device, wait, &ITask::AbortDiscarding) == 0)
            EXPECT_EQ(std::filesystem::file_size(imported), bytes.size());
        else
            EXPECT_FALSE(std::filesystem::exists(imported));
    }
}

}  // namespace
