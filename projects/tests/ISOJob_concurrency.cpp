// A compressed ISO 9660 burn run as a job: the cacher thread reads the
// compressing readers, which record each file's address and size on disc in
// the tree; the job thread then relocates the structures with those sizes
// and writes them. The disc read back decodes to the sources.
#include <atomic>

#include "engine/jobs/ThreadedJob.h"
#include "events/sink/CallBacks.h"
#include "projects/iso/ISOProject.h"
#include "projects/options/ProjectOptionsRecord.h"
#include "projects/tests/DataTestSupport.h"
#include "testing/MediumImage.h"

namespace {

using datatest::WriteFile;

class Owner : public Projects::IThreadedJobCallback {
public:
    void OnJobStarted(Projects::IThreadedJob*) override { started.store(true); }
    void OnJobFinished(Projects::IThreadedJob*) override { finished.store(true); }

    std::atomic<bool> started{false};
    std::atomic<bool> finished{false};
};

TEST(ISOJobTest, ACompressedBurnRunsOnTheJobThread)
{
    QLN_REQUIRE_TOOLS("osirrox", "python3");
    ScratchDir dir;
    WriteFile(dir.Path() / "src" / "a.bin", qlntest::PatternBytes(50000, 1));
    WriteFile(dir.Path() / "src" / "sub" / "b.txt", std::string(30000, 'b'));
    WriteFile(dir.Path() / "src" / "empty", "");

    CallBacks sink;
    Projects::ISOProject project(&sink);
    ASSERT_EQ(project.ResetOptions(), 0);
    ProjectOptions options;
    project.GetOptions(options);
    options.EjectAfterBurn = 0;
    project.SetOptions(options);
    CompressEncrypt record{};
    record.Compress = 1;
    record.CompressionLevel = 9;
    record.Encrypt = 0;
    ASSERT_EQ(project.SetCompressEncrypt(record), 0);
    ASSERT_EQ(project.AddDirectory(KString((dir / "src").c_str()), KString(u"\\"), KString(), 0, true, 0), 0);

    datatest::Rig rig(Testing::MediumKind::DvdPlusR);
    ASSERT_EQ(project.Prepare(rig.device.get()), 0);
    TaskList* list = nullptr;
    ASSERT_EQ(project.CreateTaskList(rig.device.get(), &list), 0);

    Owner owner;
    Projects::ThreadedJob* job = CreateThreadedJob(&owner, rig.device.release(), list, &sink);
    std::shared_ptr<Projects::JobCompletion> done = job->GetCompletion();
    ASSERT_EQ(job->Start(), 0);
    ASSERT_TRUE(done->WaitFor(120000));
    EXPECT_TRUE(owner.started.load());
    EXPECT_TRUE(owner.finished.load());

    const std::string image = dir / "disc.iso";
    std::string error;
    ASSERT_TRUE(Testing::MediumImage::ExportIso(rig.Medium(), image, &error)) << error;
    const std::uint32_t structures = project.GetMainImage().GetBegin();
    const qlntest::ToolRun extracted = qlntest::ExtractIso(image, dir / "out", structures);
    ASSERT_EQ(extracted.status, 0) << extracted.Output();
    const qlntest::ToolRun check =
            qlntest::RunPythonFile(datatest::ScriptPath("check_decoded.py"), {"c", "-", dir / "out", dir / "src"});
    EXPECT_EQ(check.status, 0) << check.Output();
    // The sizes before compression are back in the tree.
    EXPECT_EQ(project.GetRoot()->FindFile(KString(u"a.bin"))->GetSize(), 50000u);
}

}  // namespace
