// The data projects of every type made by the factory: after a Prepare each
// kind of edit (of the tree, of a node, of a record the layout reads) leaves
// the layout out of date, so that the write tasks are refused until the next
// Prepare lays the project out again.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "events/sink/CallBacks.h"
#include "filesystems/tree/FSTimes.h"
#include "foundation/ResultCode.h"
#include "projects/core/ProjectFactory.h"
#include "projects/core/SideInterfaces.h"
#include "projects/data/DataProject.h"
#include "projects/tests/DataTestSupport.h"
#include "records/ProjectTypes.h"

namespace {

using Testing::MediumKind;

// The type's own record that its layout reads, written back as it is: an
// edit whatever the values.
int RewriteLayoutRecord(Projects::IProject& project)
{
    // The ISO interface is tried first, so a project that offers both interfaces has its ISO
    // record rewritten and its UDF options left alone.
    if (auto* iso = dynamic_cast<Projects::ISupportISOInfoEx*>(&project)) {
        ISOInfoEx record{};
        if (const int code = iso->GetISOInfoEx(record))
            return code;
        return iso->SetISOInfoEx(record);
    }
    auto* udf = dynamic_cast<Projects::ISupportUDFOptions*>(&project);
    // A type with neither interface gives an error here, which fails the caller's check that the
    // edit returned 0, so such a type can't pass unnoticed.
    if (udf == nullptr)
        return Result::GeneralError;
    UDFOptionsEx record{};
    record.Size = sizeof record;
    record.FieldMask = QLN_UDF_FIELD_WRITE_STREAMS;
    if (const int code = udf->GetUDFOptions(record))
        return code;
    // The get takes the record by reference, so the mask is set again: the set then names just the
    // write streams field, whatever the get left there.
    record.FieldMask = QLN_UDF_FIELD_WRITE_STREAMS;
    return udf->SetUDFOptions(record);
}

TEST(PrepareSequence, EveryEditAfterAPrepareLaysTheProjectOutAgain)
{
    ScratchDir scratch;
    // Added below \data, src gives \data\a.bin and \data\d\b.bin, the paths the edits further down
    // start from. The file in more is kept apart so that it can be added later.
    datatest::WriteFile(scratch.Path() / "src" / "a.bin", qlntest::PatternBytes(5000, 1));
    datatest::WriteFile(scratch.Path() / "src" / "d" / "b.bin", qlntest::PatternBytes(3000, 2));
    datatest::WriteFile(scratch.Path() / "more" / "c.bin", qlntest::PatternBytes(100, 3));
    const KString src((scratch / "src").c_str());
    const KString more((scratch / "more").c_str());
    const KString c((scratch / "more/c.bin").c_str());

    struct Type {
        int type;
        MediumKind medium;
    } types[] = {
            {QLN_PROJECT_ISO, MediumKind::CdR},     {QLN_PROJECT_UDF, MediumKind::CdR},
            {QLN_PROJECT_ISO_UDF, MediumKind::CdR}, {QLN_PROJECT_DVD_VIDEO, MediumKind::DvdR},
            {QLN_PROJECT_BLURAY, MediumKind::BdRe},
    };
    // Each type starts with its own sink, project and device, so the edits made to one project
    // don't reach the next.
    for (const Type& t : types) {
        SCOPED_TRACE("project type " + std::to_string(t.type));
        CallBacks sink;
        std::unique_ptr<Projects::IProject> made = CreateProjectByType(t.type, &sink);
        ASSERT_NE(made, nullptr);
        auto* project = dynamic_cast<Projects::DataProject*>(made.get());
        ASSERT_NE(project, nullptr);
        ASSERT_EQ(0, project->ResetOptions());
        ASSERT_EQ(0, project->CreateDirectory(KString("data"), KString("\\")));
        ASSERT_EQ(0, project->AddDirectory(src, KString("\\data"), KString(), 0, true, 0));
        datatest::Rig rig(t.medium);

        // The edits run in this order on one tree and build on each other. a.bin becomes z.bin,
        // then moves into e, which an earlier edit created; d moves into e and is removed there;
        // c.bin is added first and removed near the end. Reordering or dropping one breaks those
        // after it.
        struct Edit {
            const char* name;
            std::function<int()> apply;
        } edits[] = {
                {"add a file", [&] { return project->AddFile(c, KString("\\data"), KString(), 0); }},
                {"add a folder tree",
                 [&] { return project->AddDirectory(more, KString("\\data\\d"), KString(), 0, true, 0); }},
                {"create a folder", [&] { return project->CreateDirectory(KString("e"), KString("\\data")); }},
                {"rename a file", [&] { return project->RenameFile(KString("\\data\\a.bin"), KString("z.bin")); }},
                {"move a file",
                 [&] { return project->RenameFile(KString("\\data\\z.bin"), KString("\\data\\e\\z.bin")); }},
                {"move a folder",
                 [&] { return project->RenameDirectory(KString("\\data\\d"), KString("\\data\\e\\d")); }},
                {"set attributes", [&] { return project->SetFileAttributes(KString("\\data\\e\\z.bin"), 0x21); }},
                {"set times", [&] { return project->SetFileTimes(KString("\\data\\e"), FSTimes(1, 2, 3)); }},
                {"remove a file", [&] { return project->RemoveFile(KString("\\data"), KString("c.bin")); }},
                {"remove a folder", [&] { return project->RemoveDirectory(KString("\\data\\e\\d")); }},
                {"a record the layout reads", [&] { return RewriteLayoutRecord(*project); }},
        };
        for (const Edit& edit : edits) {
            SCOPED_TRACE(edit.name);
            // This gives the edit a current layout to spoil and, from the second edit on, also
            // shows that the layout spoiled by the previous edit can be made again.
            ASSERT_EQ(0, project->Prepare(rig.device.get()));
            ASSERT_TRUE(project->IsPrepared());
            // A failed edit ends the test, because later edits need the tree it should have left.
            // The checks after it only record a failure and go on.
            ASSERT_EQ(0, edit.apply());
            EXPECT_FALSE(project->IsPrepared());
            // Starting from null lets the last check show that a refused call handed out no list.
            TaskList* list = nullptr;
            EXPECT_EQ(Result::NotAllowed, project->CreateTaskList(rig.device.get(), &list));
            EXPECT_EQ(nullptr, list);
        }
        // The loop prepares before each edit, so the last edit needs this extra Prepare to show
        // that the project recovers from it too.
        ASSERT_EQ(0, project->Prepare(rig.device.get()));
        EXPECT_TRUE(project->IsPrepared());
    }
}

}  // namespace
