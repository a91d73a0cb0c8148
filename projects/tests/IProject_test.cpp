// The project interface: its option record under the mask, the options file
// through a project, the base behaviour of the tree operations, the side
// interfaces and the factory.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>

#include "events/sink/CallBacks.h"
#include "foundation/KException.h"
#include "foundation/ResultCode.h"
#include "projects/core/LayoutLog.h"
#include "projects/core/ProjectFactory.h"
#include "projects/core/SupportBootInfoExImpl.h"
#include "projects/core/SupportISOInfoExImpl.h"
#include "projects/options/OptionsFile.h"
#include "projects/tests/TestProjects.h"
#include "testing/support/ScratchDir.h"

namespace {

using ProjectsTest::BareProject;
using ProjectsTest::TreeProject;

// The record is filled with 0xEE before the call, so a byte GetOptions fails to write, padding
// included, keeps that value. Tests that compare against a record not built here with memcmp then
// fail on it instead of passing by luck.
ProjectOptions Options(const Projects::IProject& project)
{
    ProjectOptions record;
    std::memset(&record, 0xEE, sizeof record);
    project.GetOptions(record);
    return record;
}

// Builds the reference for "nothing set": zeroed first so the padding is defined, then marked by
// ResetOptionsRecord. Tests start from it and fill in just the fields they mean to set.
ProjectOptions UnsetRecord()
{
    ProjectOptions record{};
    ResetOptionsRecord(record);
    return record;
}

// ResetOptions is deliberately not called here. The byte comparison demands that GetOptions
// overwrites the whole 0xEE filling, not just the fields a caller would look at.
TEST(ProjectOptions, NewProjectIsUnsetUntilReset)
{
    BareProject project(nullptr);
    ProjectOptions expected = UnsetRecord();
    ProjectOptions got = Options(project);
    EXPECT_EQ(std::memcmp(&got, &expected, sizeof got), 0);
}

// The mask given to the constructor decides which fields a project exposes. Label, Joliet and
// Bootable are set to real values yet read back as the unset markers, "BS_NDEF" for text and 255
// for a byte, while the write method and eject flag pass through.
TEST(ProjectOptions, AudioMaskIgnoresDataFields)
{
    TreeProject project(nullptr, 0x42);
    ASSERT_EQ(project.ResetOptions(), 0);
    ProjectOptions record = UnsetRecord();
    std::strcpy(record.VolumeLabel, "MUSIC");
    record.Joliet = 1;
    record.Bootable = 1;
    record.WriteMethod = 1;
    record.EjectAfterBurn = 0;
    ASSERT_EQ(project.SetOptions(record), 0);

    ProjectOptions got = Options(project);
    EXPECT_STREQ(got.VolumeLabel, "BS_NDEF");
    EXPECT_EQ(got.Joliet, 255);
    EXPECT_EQ(got.Bootable, 255);
    // The unary plus turns the field into a temporary value, so the macro's reference parameter
    // does not bind to the record's member itself.
    EXPECT_EQ(+got.WriteMethod, 1);
    EXPECT_EQ(got.EjectAfterBurn, 0);
}

// AutoErase reads 255 while the disc counts as imported. Once the flag is cleared it reads 0, not
// the 1 passed in, so SetOptions dropped the value rather than merely hiding it. The order
// matters: the flag must be up before SetOptions for that to be seen.
TEST(ProjectOptions, ImportedDiscKeepsAutoEraseOff)
{
    TreeProject project(nullptr);
    project.ResetOptions();
    project.importedDisc = true;
    ProjectOptions record = UnsetRecord();
    record.AutoErase = 1;
    project.SetOptions(record);
    EXPECT_EQ(Options(project).AutoErase, 255);
    project.importedDisc = false;
    EXPECT_EQ(Options(project).AutoErase, 0);
}

// A round trip through the file: whatever the first project holds after SetOptions must arrive
// unchanged in a second one that was only reset.
TEST(ProjectOptions, SavedFileReloadsIntoAnotherProject)
{
    ScratchDir dir;
    const KString path(dir.Path("opts.xml").c_str());
    TreeProject first(nullptr);
    first.ResetOptions();
    ProjectOptions record = UnsetRecord();
    // Ampersand, angle brackets and quotes are XML markup, so the label and the boot path below
    // survive only if saving escapes them and loading reverses it.
    std::strcpy(record.VolumeLabel, "A&B<C>\"q\"");
    std::strcpy(record.BootImage, "/boot/it's.img");
    record.WriteMethod = 2;
    record.Bootable = 1;
    record.RockRidge = 1;
    record.PadDataTracks = 1;
    record.VerifyAfterBurn = 1;
    record.TestBurn = 1;
    record.PerformOPC = 1;
    record.CacheSize = 0x123456;  // stored as 0x123000
    record.NCopies = 4;
    first.SetOptions(record);
    ASSERT_EQ(first.SaveOptionsFile(path), 0);

    TreeProject second(nullptr);
    second.ResetOptions();
    ASSERT_EQ(second.LoadOptionsFile(path), 0);
    ProjectOptions a = Options(first);
    ProjectOptions b = Options(second);
    // Both records come from Options with the same filling, so the bytes can be compared directly.
    // Equality also means the first project already holds the reduced cache size: 0x123456 with
    // its low 12 bits cleared is 0x123000.
    EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0);
    EXPECT_EQ(+b.CacheSize, 0x123000);
    EXPECT_STREQ(b.VolumeLabel, "A&B<C>\"q\"");
}

// A masked field is saved as its unset marker, not left out. On loading, the marker means "no
// value here", which differs from an absent element; the next test shows that case for NCopies.
TEST(ProjectOptions, MaskedFieldsSavedUnsetLeaveTheLoaderAlone)
{
    ScratchDir dir;
    const KString path(dir.Path("audio.xml").c_str());
    TreeProject audio(nullptr, 0x42);
    audio.ResetOptions();
    ASSERT_EQ(audio.SaveOptionsFile(path), 0);
    EXPECT_NE(ScratchDir::ReadAll(dir.Path("audio.xml")).find("<VolumeLabel>BS_NDEF</VolumeLabel>"), std::string::npos);

    TreeProject iso(nullptr);
    iso.ResetOptions();
    // Taken after the reset and before the load, so the comparison isolates what the file alone
    // changes.
    ProjectOptions before = Options(iso);
    ASSERT_EQ(iso.LoadOptionsFile(path), 0);
    ProjectOptions after = Options(iso);
    // The audio project's label, Joliet, boot, finalize, verify, Rock Ridge and
    // padding were unset in the file: the ISO project keeps its own.
    EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);
}

// The file names only the label. NCopies is absent and must read 0 after the load, while the cache
// size reads 0x80000 (524288) and Joliet 0.
TEST(ProjectOptions, FileWithoutNCopiesSetsNoCopies)
{
    ScratchDir dir;
    const std::string path = dir.Write("partial.xml", "<QuillonProjectOptions>\n"
                                                      "  <VolumeLabel>PART</VolumeLabel>\n"
                                                      "</QuillonProjectOptions>\n");
    TreeProject project(nullptr);
    project.ResetOptions();
    ASSERT_EQ(project.LoadOptionsFile(KString(path.c_str())), 0);
    ProjectOptions got = Options(project);
    EXPECT_STREQ(got.VolumeLabel, "PART");
    EXPECT_EQ(+got.NCopies, 0);
    EXPECT_EQ(+got.CacheSize, 0x80000);
    EXPECT_EQ(got.Joliet, 0);
}

TEST(ProjectOptions, BadFilesChangeNothing)
{
    ScratchDir dir;
    // Text of a well-formed options file, made from a zeroed record. It serves as raw material for
    // the truncated case, which drops its last ten characters and so leaves the document
    // unfinished.
    const std::string good = [] {
        std::ostringstream out;
        ProjectOptions zero{};
        SaveOptions(out, zero);
        return out.str();
    }();
    struct {
        const char* what;
        std::string path;
        int code;
    } cases[] = {
            {"missing", dir.Path("none.xml"), 16},
            {"foreign", dir.Write("f.xml", "<Options><NCopies>0</NCopies></Options>"), Result::InvalidFileFormat},
            {"truncated", dir.Write("t.xml", good.substr(0, good.size() - 10)), Result::InvalidFileFormat},
    };
    // Each case gets a fresh project, so a change made by one bad file cannot hide or cause a
    // failure in the next. The checks are EXPECT, so the remaining cases still run after a
    // mismatch.
    for (const auto& c : cases) {
        TreeProject project(nullptr);
        project.ResetOptions();
        ProjectOptions before = Options(project);
        EXPECT_EQ(project.LoadOptionsFile(KString(c.path.c_str())), c.code) << c.what;
        ProjectOptions after = Options(project);
        EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0) << c.what;
    }
}

// The parent folder does not exist, so creating the file fails whatever rights the test runs with.
TEST(ProjectOptions, SaveToAnUnwritablePathFails)
{
    TreeProject project(nullptr);
    EXPECT_EQ(project.SaveOptionsFile(u"/nonexistent-folder/opts.xml"), Result::CouldNotCreateFile);
}

TEST(IProjectBase, TreeOperationsNotOverriddenAnswer20)
{
    BareProject project(nullptr);
    FileSys::Directory* root = project.GetRoot();
    // The nodes are attached to the directory directly, because the project's own add operations
    // are the ones expected to refuse.
    root->AddChild(u"f", FileSys::NewFile(KString("/s/f"), FSTimes(), 0, 1));
    root->AddChild(u"d", FileSys::NewDirectory(FSTimes(), FileSys::kAttrDirectory));
    FileSys::FSObject* file = *root->Find(u"f");
    FileSys::Directory* sub = root->FindDirectory(u"d");

    // Calling through the FileTree reference looks the names up in that base, so the overloads
    // taking nodes are chosen rather than the path versions of IProject used further down.
    FileSys::FileTree& tree = project;
    EXPECT_EQ(tree.AddDirectoryTree(root, u"/x/", u"*", 0x10, true, 0), Result::NotAllowedForBurner);
    EXPECT_EQ(tree.CreateDirectory(root, u"n"), Result::NotAllowedForBurner);
    EXPECT_EQ(tree.RemoveDirectory(root, root->Find(u"d")), Result::NotAllowedForBurner);
    EXPECT_EQ(tree.MoveDirectory(root, root->Find(u"d"), root, u"e"), Result::NotAllowedForBurner);
    EXPECT_EQ(tree.AddFile(root, u"/x/y", u"y", 0), Result::NotAllowedForBurner);
    EXPECT_EQ(tree.AddFilePart(root, u"/x/y", u"y", 0, 0, 1), Result::NotAllowedForBurner);
    EXPECT_EQ(tree.RemoveFile(root, root->Find(u"f")), Result::NotAllowedForBurner);
    EXPECT_EQ(tree.MoveFile(root, root->Find(u"f"), sub, u"f"), Result::NotAllowedForBurner);
    EXPECT_EQ(tree.SetAttribute(file, FileSys::AttrKeys::SizeOnDiscAttr, nullptr), Result::NotAllowedForBurner);
    EXPECT_EQ(tree.SetFileAttributes(file, 1), Result::NotAllowedForBurner);
    EXPECT_EQ(tree.SetFileTimes(file, FSTimes(1, 1, 1)), Result::NotAllowedForBurner);
    // A refusal must also leave no trace: the two children are still there, and the attributes are
    // still 0 although SetFileAttributes asked for 1.
    EXPECT_EQ(root->GetChildCount(), 2u);
    EXPECT_EQ(file->GetAttributes(), 0u);

    // Through the path operations as well; the project's own user value works.
    Projects::IProject& host = project;
    EXPECT_EQ(host.RenameFile(u"\\f", u"g"), Result::NotAllowedForBurner);
    EXPECT_EQ(host.RemoveFile(u"", u"f"), Result::NotAllowedForBurner);
    EXPECT_EQ(host.SetFileUserParam(u"\\f", 5), 0);

    // ClearAll is the tree operation that does work here. It comes last because it empties the
    // root, after which file and sub must not be used.
    EXPECT_EQ(tree.ClearAll(), 0);
    EXPECT_EQ(root->GetChildCount(), 0u);
    EXPECT_EQ(project.GetImageMediumType().GetCode(), MediumType::kCDRW);
}

TEST(IProjectBase, ReplaceRootKeepsTheNewTree)
{
    BareProject project(nullptr);
    std::unique_ptr<FileSys::Directory> root(FileSys::NewDirectory(FSTimes(), FileSys::kAttrDirectory));
    root->AddChild(u"imported", FileSys::NewFile(KString(""), FSTimes(), 0, 1));
    // Ownership passes to the project, so the local pointer is not used again and the child is
    // looked up through GetRoot.
    project.ReplaceRoot(std::move(root));
    EXPECT_NE(project.GetRoot()->FindFile(u"imported"), nullptr);
}

// The pointer's static type is IProject, so the cast is decided at run time by the object's class.
// Callers must expect null from a project without the side interface.
TEST(SideInterfaces, FoundByCheckedCast)
{
    BareProject bare(nullptr);
    TreeProject tree(nullptr);
    Projects::IProject* project = &bare;
    EXPECT_EQ(dynamic_cast<Projects::ISupportMultisession*>(project), nullptr);
    EXPECT_EQ(dynamic_cast<Projects::ISupportISOInfoEx*>(project), nullptr);
    project = &tree;
    EXPECT_NE(dynamic_cast<Projects::ISupportMultisession*>(project), nullptr);
}

TEST(SideInterfaces, BootRecordIsKeptWhole)
{
    Projects::SupportBootInfoExImpl impl;
    BootInfoEx fresh;
    impl.GetBootInfoEx(fresh);
    EXPECT_STREQ(fresh.identifier, "BS_NDEF");
    EXPECT_EQ(fresh.bootIndicator, 255);

    BootInfoEx record;
    // No byte of the identifier is zero, so a copy that treats it as a C string would not
    // reproduce the record. The receiving record below starts zeroed, so equality can come only
    // from the stored bytes.
    std::memset(static_cast<void*>(&record), 0x3C, sizeof record);
    record.identifier[23] = 'z';
    ASSERT_EQ(impl.SetBootInfoEx(record), 0);
    BootInfoEx back{};
    ASSERT_EQ(impl.GetBootInfoEx(back), 0);
    EXPECT_EQ(std::memcmp(&back, &record, sizeof record), 0);
}

// Each SetISOInfoEx merges into what is stored. The first call stores APP and level 3 and skips
// the publisher; the second skips the application, stores PUB and rejects level 9. The result is
// APP, PUB and 3, a mix neither call passed in.
TEST(SideInterfaces, ISOVolumeSettingsSkipUnsetFields)
{
    FileSys::ISOLib::SupportISOInfoExImpl impl;
    ISOInfoEx record{};
    ASSERT_EQ(impl.GetISOInfoEx(record), 0);
    std::strcpy(record.applicationId, "APP");
    std::strcpy(record.publisherId, "BS_NDEF");
    record.level = 3;
    ASSERT_EQ(impl.SetISOInfoEx(record), 0);

    std::strcpy(record.applicationId, "BS_NDEF");
    std::strcpy(record.publisherId, "PUB");
    record.level = 9;  // outside 1-4: kept
    ASSERT_EQ(impl.SetISOInfoEx(record), 0);

    ISOInfoEx back{};
    ASSERT_EQ(impl.GetISOInfoEx(back), 0);
    EXPECT_STREQ(back.applicationId, "APP");
    EXPECT_STREQ(back.publisherId, "PUB");
    EXPECT_EQ(+back.level, 3);
}

TEST(ProjectFactory, EveryTypeHasItsClassAndUnknownTypesGiveNothing)
{
    // QLN_PROJECT_TYPE_COUNT is one past the last valid type, so it checks the upper bound
    // exactly; the negative value checks the lower side.
    for (int type : {QLN_PROJECT_NONE, QLN_PROJECT_TYPE_COUNT, 1000, -7})
        EXPECT_EQ(CreateProjectByType(type, nullptr), nullptr) << type;
    // Every type has its class in this library.
    for (int type = 0; type < QLN_PROJECT_TYPE_COUNT; ++type) {
        const std::unique_ptr<Projects::IProject> project = CreateProjectByType(type, nullptr);
        // ASSERT rather than EXPECT, since the next line dereferences the project.
        ASSERT_NE(project, nullptr) << type;
        EXPECT_EQ(type, project->GetProjectType());
    }
}

TEST(ProjectFactory, FailingConstructorGivesNothing)
{
    // The return type is spelled out because a body that only throws would otherwise be deduced as
    // void.
    auto throwsCode = [](CallBacks*) -> std::unique_ptr<Projects::IProject> { throw KException(Result::GeneralError); };
    // This exception is not a KException, so ConstructProject has to turn standard exceptions into
    // null as well.
    auto throwsOther = [](CallBacks*) -> std::unique_ptr<Projects::IProject> { throw std::bad_alloc(); };
    auto works = [](CallBacks* context) -> std::unique_ptr<Projects::IProject> {
        return std::make_unique<BareProject>(context);
    };
    EXPECT_EQ(Projects::ConstructProject(throwsCode, nullptr), nullptr);
    EXPECT_EQ(Projects::ConstructProject(throwsOther, nullptr), nullptr);
    // Declared before the project, so it is destroyed after it; the project keeps this pointer.
    CallBacks sink;
    auto project = Projects::ConstructProject(works, &sink);
    ASSERT_NE(project, nullptr);
    EXPECT_EQ(project->GetSDKContext(), &sink);
}

// The cause a failure's log line names: the exception's message, or where
// that is empty the text of its code (its argument filled in) as the
// session reports it.
TEST(FailureCause, TheMessageOrElseTheTextOfTheCode)
{
    CallBacks sink;
    const struct {
        KException e;
        KString cause;
    } cases[] = {
            {KException(Result::NestingTooDeep, "the folder \\a is nested 9 deep"), "the folder \\a is nested 9 deep"},
            {KException(Result::NestingTooDeep), sink.ResultText(Result::NestingTooDeep)},
            {KException::WithArgument(Result::CouldNotCreateFile, "x.iso"),
             sink.ResultText(Result::CouldNotCreateFile, "x.iso")},
    };
    for (const auto& c : cases) {
        // Without this check two empty texts would compare equal and the case would prove nothing.
        EXPECT_FALSE(c.cause.IsEmpty());
        EXPECT_EQ(Projects::FailureCause(c.e, &sink).ToUtf8(), c.cause.ToUtf8());
    }
}

}  // namespace
