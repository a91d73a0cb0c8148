// The image project: one ISO image burned sector for sector from sector 0,
// and what it refuses.
#include <functional>
#include <string>

#include "engine/jobs/TaskList.h"
#include "events/sink/CallBacks.h"
#include "foundation/ResultCode.h"
#include "projects/image/ImageProject.h"
#include "projects/options/ProjectOptionsRecord.h"
#include "projects/tests/DataTestSupport.h"
#include "testing/MediumImage.h"

namespace {

using datatest::WriteFile;
using Testing::MediumKind;

// Drives an image project along the path a burn takes: add an image file, Prepare against a
// device, build the task list and run it. The fixture supplies a project with reset options,
// scratch files and small helpers, while datatest::Rig supplies the device and its medium.
// Refusals are checked at both gates, Prepare and CreateTaskList. The last test burns a real ISO
// image and compares the exported medium with it, first by bytes and then as a file tree.
class ImageProjectTest : public ::testing::Test {
protected:
    // EXPECT rather than ASSERT, since a fatal assertion returns from its function and cannot be
    // used in a constructor.
    ImageProjectTest() : project(Projects::ImageProject::Create(&sink)) { EXPECT_EQ(project->ResetOptions(), 0); }

    // The size is an exact number of 2048-byte sectors, so 7 sectors give a file of 14336 bytes.
    // The sector count also goes to PatternBytes as its second argument.
    std::string MakeImage(const std::string& name, std::size_t sectors)
    {
        const std::string path = dir / name;
        WriteFile(path, qlntest::PatternBytes(sectors * 2048, static_cast<unsigned>(sectors)));
        return path;
    }

    // Hands back AddFile's code unchecked, so that a test can expect a failure as well as success.
    int AddImage(const std::string& path)
    {
        // The session's image burn: the root, no name, mode 0.
        return project->AddFile(KString(path.c_str()), KString(), KString(), 0);
    }

    // Reads the whole record, edits it and writes it back, so fields that the callback leaves
    // alone return with the values the project reported.
    void ChangeOptions(const std::function<void(ProjectOptions&)>& change)
    {
        ProjectOptions options;
        project->GetOptions(options);
        change(options);
        project->SetOptions(options);
    }

    // Members are destroyed in reverse order: the project goes before the sink whose address it
    // was given, and both go before the scratch directory.
    ScratchDir dir;
    CallBacks sink;
    std::unique_ptr<Projects::ImageProject> project;
};

// Records a closed track of 300 sectors in an open session.
void UseMedium(datatest::Rig& rig)
{
    // An empty result means the write is acceptable. A failed ASSERT here leaves only this helper;
    // the calling test carries on.
    ASSERT_FALSE(rig.Medium().CheckWrite(0, 300).has_value());
    rig.Medium().CommitWrite(0, 300);
    rig.Medium().CloseTrack(0xFF);
    rig.Medium().CloseSession(false);
}

TEST_F(ImageProjectTest, TheLastImageAddedIsTheOneBurned)
{
    EXPECT_EQ(project->GetProjectType(), QLN_PROJECT_NONE);
    // The same mask that the option record tests list for the Image type.
    EXPECT_EQ(project->GetOptionMask(), 0x52);
    EXPECT_EQ(project->GetImageMediumType().GetCode(), MediumType::kCDRW);
    EXPECT_EQ(project->GetSize(), 0u);
    ASSERT_EQ(AddImage(MakeImage("first.iso", 10)), 0);
    ASSERT_EQ(AddImage(MakeImage("second.iso", 7)), 0);
    // 14336 bytes, not the 17 sectors of both files together: the second image replaced the first.
    EXPECT_EQ(project->GetSize(), 7u * 2048);
    ASSERT_EQ(project->GetRoot()->GetChildCount(), 1u);
    // The node has this fixed name although the file was second.iso and AddImage passed an empty
    // name.
    EXPECT_EQ(project->GetRoot()->GetChild(0)->GetName(), "Image");
    EXPECT_EQ(AddImage(dir / "missing.iso"), Result::InvalidSourcePath);
    EXPECT_EQ(project->GetSize(), 7u * 2048) << "a failed add changes nothing";
}

TEST_F(ImageProjectTest, MediaItAccepts)
{
    // The code is streamed as an int because a std::uint8_t would print as a character.
    for (std::uint8_t code : {1, 2, 3, 5, 10, 11, 18, 19})
        EXPECT_EQ(project->IsMediumSupported(MediumType(code)), 1) << int(code);
    EXPECT_EQ(project->IsMediumSupported(MediumType(MediumType::kBDRRRM)), 0);
    EXPECT_EQ(project->IsMediumSupported(MediumType(MediumType::kHDDVDR)), 0);
}

TEST_F(ImageProjectTest, PrepareRefusesWhatCannotBeBurnedFromSectorZero)
{
    const struct {
        const char* name;
        MediumKind kind;
        bool used;
        std::uint8_t autoErase;
        std::int32_t writeMethod;
        std::size_t sectors;  // 0: no image
        // Zero sets no limit of zero sectors: rows with 0 here still take 10 sectors. The last two
        // rows fix the boundary, where 1000 sectors fit in 1000 and 1001 do not.
        std::uint32_t capacity;
        int result;
    } cases[] = {
            {"no image", MediumKind::CdR, false, 0, 0, 0, 0, Result::NotReady},
            {"appendable", MediumKind::CdR, true, 0, 0, 10, 0, Result::SenseCurrentProgramAreaIsNotEmpty},
            // Only a rewritable disc is erased first; a write-once one stays full.
            {"appendable, auto erase", MediumKind::CdR, true, 1, 0, 10, 0, Result::SenseCurrentProgramAreaIsNotEmpty},
            {"rewritable, auto erase", MediumKind::CdRw, true, 1, 0, 10, 0, 0},
            {"session at once on DVD", MediumKind::DvdPlusR, false, 0, 1, 10, 0,
             Result::SenseTheDiscIsNotWritableWithCurrentWriteMethod},
            {"session at once on CD", MediumKind::CdR, false, 0, 1, 10, 0, 0},
            {"larger than the medium", MediumKind::CdR, false, 0, 0, 1001, 1000, Result::TooMuchDataForMode},
            {"as large as the medium", MediumKind::CdR, false, 0, 0, 1000, 1000, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new project for each row keeps the options and image of one case out of the next.
        auto p = Projects::ImageProject::Create(&sink);
        p->ResetOptions();
        ProjectOptions options;
        p->GetOptions(options);
        options.AutoErase = c.autoErase;
        // Taken because the image mask 0x52 contains the write method bit 0x2; AutoErase is stored
        // whatever the mask.
        options.WriteMethod = c.writeMethod;
        p->SetOptions(options);
        if (c.sectors != 0) {
            ASSERT_EQ(p->AddFile(KString(MakeImage("i.iso", c.sectors).c_str()), KString(), KString(), 0), 0);
        }
        datatest::Rig rig(c.kind, c.capacity);
        if (c.used)
            UseMedium(rig);
        EXPECT_EQ(p->Prepare(rig.device.get()), c.result);
        // Prepared exactly when Prepare returned 0, so a refusal must not leave the project marked
        // as ready.
        EXPECT_EQ(p->IsPrepared(), c.result == 0);
        TaskList* list = nullptr;
        if (c.result == 459) {
            EXPECT_EQ(p->CreateTaskList(rig.device.get(), &list), Result::NotAllowed) << "not prepared";
        }
        delete list;
    }
}

TEST_F(ImageProjectTest, SessionAtOnceOnADVDIsRefusedAgainWhenTheTasksAreBuilt)
{
    ASSERT_EQ(AddImage(MakeImage("i.iso", 10)), 0);
    datatest::Rig rig(MediumKind::DvdPlusR);
    ASSERT_EQ(project->Prepare(rig.device.get()), 0);
    // Changed after Prepare has passed, so a check made only there would miss it. CreateTaskList
    // must look at the write method again.
    ChangeOptions([](ProjectOptions& o) { o.WriteMethod = 1; });
    TaskList* list = nullptr;
    EXPECT_EQ(project->CreateTaskList(rig.device.get(), &list),
              Result::SenseTheDiscIsNotWritableWithCurrentWriteMethod);
    delete list;
}

TEST_F(ImageProjectTest, AnImageBurnedToDVDPlusRIsOnTheDiscSectorForSector)
{
    WriteFile(dir / "tree/a.txt", "image content\n");
    // 70000 bytes need 35 sectors, the last one partly filled, so the tree holds a file that spans
    // many sectors beside a tiny one.
    WriteFile(dir / "tree/b.bin", qlntest::PatternBytes(70000, 1));
    const std::string image = dir / "made.iso";
    QLN_REQUIRE_TOOLS("xorriso", "osirrox");
    // The -J and -R switches add Joliet and Rock Ridge names to the image.
    const qlntest::ToolRun made = qlntest::RunTool(
            {"xorriso", "-as", "mkisofs", "-quiet", "-J", "-R", "-V", "IMAGE_TEST", "-o", image, dir / "tree"});
    ASSERT_EQ(made.status, 0) << made.Output();
    ASSERT_EQ(AddImage(image), 0);

    datatest::Rig rig(MediumKind::DvdPlusR);
    ASSERT_EQ(project->Prepare(rig.device.get()), 0);
    TaskList* list = nullptr;
    ASSERT_EQ(project->CreateTaskList(rig.device.get(), &list), 0);
    // The caller owns the list. Holding it here frees it even when a later ASSERT leaves the test
    // early.
    std::unique_ptr<TaskList> owned(list);
    EXPECT_EQ(list->GetTaskCount(), 1u);
    EXPECT_EQ(list->GetVerifier(), nullptr);
    ASSERT_EQ(datatest::RunTasks(*list, rig.device.get()), 0);

    const std::string exported = dir / "exported.iso";
    std::string error;
    ASSERT_TRUE(Testing::MediumImage::ExportIso(rig.Medium(), exported, &error)) << error;
    const std::string original = ScratchDir::ReadAll(image);
    const std::string burned = ScratchDir::ReadAll(exported);
    // The exported medium may be longer than the image, so only its first original.size() bytes
    // are compared below.
    ASSERT_GE(burned.size(), original.size());
    EXPECT_TRUE(burned.compare(0, original.size(), original) == 0);
    // Reading the files back through the file system shows that the exported disc also works as a
    // volume, not only as matching bytes.
    const qlntest::ToolRun extracted = qlntest::ExtractIso(exported, dir / "out");
    ASSERT_EQ(extracted.status, 0) << extracted.Output();
    const qlntest::ToolRun diff = qlntest::DiffTrees(dir / "tree", dir / "out");
    EXPECT_EQ(diff.status, 0) << diff.Output();
}

}  // namespace
