// The data project base: adding files, file ranges and folder trees from
// the local disk, ordering and addressing the files, the burn items of a
// layout, and the prepared state that guards the task builders.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "devices/media/DiscIdentity.h"
#include "engine/jobs/TaskList.h"
#include "events/sink/CallBacks.h"
#include "filesystems/image/IBurnItem.h"
#include "filesystems/tree/FileTree.h"
#include "filesystems/tree/PartialFileAttr.h"
#include "foundation/KException.h"
#include "foundation/ResultCode.h"
#include "projects/data/DataProject.h"
#include "projects/options/ProjectOptionsRecord.h"
#include "projects/tests/DataTestSupport.h"

namespace {

using datatest::WriteFile;
using FileSys::Directory;
using FileSys::File;

// The base with task builders that only count their calls.
class TestDataProject : public Projects::DataProject {
public:
    using DataProject::AddImageItems;
    using DataProject::DataProject;
    using DataProject::GetImage;
    using DataProject::GetSessionStart;
    using DataProject::MarkPrepared;

    int GetProjectType() const override { return QLN_PROJECT_ISO; }
    int GetOptionMask() const override { return 0x1FF; }
    int IsMediumSupported(MediumType) override { return 1; }
    std::uint64_t GetSize() override { return 0; }
    // The list argument is left untouched, so whatever list a test gets back from CreateTaskList
    // was not filled here. The count shows which of the two builders ran, and lastParams keeps a
    // copy of the parameters for checks after the call.
    int CreateTAOTasks(DrvLib::MMDevice*, TaskList**, const Projects::WriteParams& params) override
    {
        ++taoCalls;
        lastParams = params;
        return builderResult;
    }
    int CreateDAOTasks(DrvLib::MMDevice*, TaskList**, const Projects::WriteParams& params) override
    {
        ++daoCalls;
        lastParams = params;
        return builderResult;
    }
    Projects::IVerifier* CreateVerifier() override { return nullptr; }
    // Stands in for the type's own layout step. Tests read layoutCalls to see whether Prepare got
    // this far, and set layoutResult to a non-zero code to make Prepare fail at this point.
    int LayOutFor(DrvLib::MMDevice*) override
    {
        ++layoutCalls;
        return layoutResult;
    }

    int layoutCalls = 0;
    int layoutResult = 0;
    int taoCalls = 0;
    int daoCalls = 0;
    int builderResult = 0;
    Projects::WriteParams lastParams;
};

// Filled by OnAdd and OnCreate through the user pointer that the fixture registers with the sink.
// Both vectors grow in call order and are emptied only when a test clears them.
struct Events {
    std::vector<std::string> added;    // "source -> project path"
    std::vector<std::string> created;  // project paths
};

// The user pointer is cast back to Events without a check, so this callback must be registered
// with the address of an Events object. OnCreate depends on the same thing.
void OnAdd(const char* source, const char* projectPath, const char*, const char*, double, double, void* user)
{
    static_cast<Events*>(user)->added.push_back(std::string(source) + " -> " + projectPath);
}

void OnCreate(const char*, const char* projectPath, const char*, const char*, void* user)
{
    static_cast<Events*>(user)->created.push_back(projectPath);
}

// The order of the members matters. The project takes the address of sink, and the sink holds the
// address of events, so both are declared before project: they exist when it is built and outlive
// it, since members are destroyed in reverse order. The scratch folder comes first and therefore
// goes last.
class DataProjectTest : public ::testing::Test {
protected:
    DataProjectTest() : project(&sink)
    {
        // Only the add-file and create-folder events are recorded. Projects that a test builds on
        // the same sink report into this same Events object.
        sink.SetAddFileEventCallback(OnAdd, &events);
        sink.SetCreateDirEventCallback(OnCreate, &events);
        project.ResetOptions();
    }

    std::string Src(const std::string& name) const { return dir / name; }
    KString Local(const std::string& name) const { return KString(Src(name).c_str()); }
    Directory* Root() { return project.GetRoot(); }
    FileSys::FSObject* Node(const char* path) { return Root()->FindByPath(KString(path)); }
    // Null for a path that leads nowhere, so callers assert on the result before they use it.
    File* FileAt(const char* path)
    {
        FileSys::FSObject* node = Node(path);
        return node != nullptr ? node->AsFile() : nullptr;
    }

    ScratchDir dir;
    CallBacks sink;
    Events events;
    TestDataProject project;
};

// Full project paths instead of bare names, so that a comparison checks both the order of the list
// and the folder each file is in.
std::vector<std::string> Names(const Projects::FileList& files)
{
    std::vector<std::string> names;
    for (const File* file : files)
        names.push_back(file->GetFullPath().ToUtf8());
    return names;
}

// ---------------------------------------------------------------------------
// Files and file ranges

TEST_F(DataProjectTest, AddFileMakesANodeWithTheSourcesSizeAndReportsIt)
{
    WriteFile(Src("a.bin"), qlntest::PatternBytes(5000, 1));
    // This overload takes the target folder as a project path. With the root as folder and
    // "disc.bin" as name, the node must appear at \disc.bin, and the event must carry that project
    // path, not the source's name.
    ASSERT_EQ(project.AddFile(Local("a.bin"), KString(u"\\"), KString(u"disc.bin"), 0), 0);
    File* file = FileAt("\\disc.bin");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->GetSize(), 5000u);
    EXPECT_EQ(file->GetSourcePath(), Local("a.bin"));
    EXPECT_EQ(file->GetAttributes(), 0u);
    ASSERT_EQ(events.added.size(), 1u);
    EXPECT_EQ(events.added[0], Src("a.bin") + " -> \\disc.bin");
}

// Each refusal must leave the tree and the event list as they were. The pipe is a useful case
// because it exists and is no folder: a plain existence check would accept it, and opening it for
// reading would normally wait for a writer.
TEST_F(DataProjectTest, AddFileRefusesWhatIsNotARegularFile)
{
    std::filesystem::create_directories(Src("folder"));
    ASSERT_EQ(mkfifo(Src("pipe").c_str(), 0600), 0);
    EXPECT_EQ(project.AddFile(Root(), Local("folder"), KString(u"f"), 0), Result::InvalidSourcePath);
    EXPECT_EQ(project.AddFile(Root(), Local("pipe"), KString(u"p"), 0), Result::InvalidSourcePath);
    EXPECT_EQ(project.AddFile(Root(), Local("missing"), KString(u"m"), 0), Result::InvalidSourcePath);
    EXPECT_EQ(Root()->GetChildCount(), 0u);
    EXPECT_TRUE(events.added.empty());
}

TEST_F(DataProjectTest, AddFilePartChecksTheRangeAgainstTheSource)
{
    WriteFile(Src("part.bin"), qlntest::PatternBytes(1000, 2));
    // The size counts only where the expected result is 0. A length of -1 asks for everything from
    // the offset on, so offset 100 in the 1000-byte source gives 900. Any other range must end at
    // or before byte 1000: 100 + 900 passes, 100 + 901 fails.
    struct Case {
        std::int64_t offset;
        std::int64_t length;
        int result;
        std::uint64_t size;
    };
    const Case cases[] = {
            {1000, 0, 0, 0},                     // the end of the file: an empty range
            {1001, 0, Result::BadParameter, 0},  // beyond the end
            {100, -1, 0, 900},                   // the rest of the file
            {100, 900, 0, 900},
            {100, 901, Result::BadParameter, 0},  // past the end
            {-1, 10, Result::BadParameter, 0},
            {0, 1000, 0, 1000},
    };
    // The counter gives each case its own node name, p0 to p6, so a node left by one case can
    // neither clash with the next nor be mistaken for its result.
    int n = 0;
    for (const Case& c : cases) {
        const KString name = KString::FromFormat("p%d", n++);
        SCOPED_TRACE(name.ToUtf8());
        ASSERT_EQ(project.AddFilePart(Root(), Local("part.bin"), name, 0, c.offset, c.length), c.result);
        auto child = Root()->Find(name);
        // A refused range must leave no node behind, so the lookup by name has to end at end().
        if (c.result != 0) {
            EXPECT_EQ(child, Root()->end());
            continue;
        }
        ASSERT_NE(child, Root()->end());
        File* file = (*child)->AsFile();
        EXPECT_EQ(file->GetSize(), c.size);
        // The attribute is expected on every accepted case, including the range that covers the
        // whole source (0, 1000) and the empty one at its end (1000, 0).
        auto* part = file->GetAttributeAs<FileSys::PartialFileAttr>(FileSys::AttrKeys::PartialFileAttr);
        ASSERT_NE(part, nullptr);
        EXPECT_EQ(part->GetOffset(), static_cast<std::uint64_t>(c.offset));
    }
}

TEST_F(DataProjectTest, AFileRangeBurnsTheBytesOfItsRange)
{
    const std::string bytes = qlntest::PatternBytes(10000, 3);
    WriteFile(Src("range.bin"), bytes);
    // Offset 3000 is not a multiple of 2048, so a reader that started at a sector boundary of the
    // source would deliver the wrong bytes.
    ASSERT_EQ(project.AddFilePart(Root(), Local("range.bin"), KString(u"r"), 0, 3000, 5000), 0);
    std::unique_ptr<IBurnItem> item(project.CreateFileItem(FileAt("\\r")));
    // 5000 bytes fill two sectors of 2048 (4096 bytes) and 904 bytes of a third, so the item takes
    // 3 sectors. The buffer below has the size of those three sectors, 6144 bytes.
    EXPECT_EQ(item->GetSectorCount(), 3u);
    std::unique_ptr<IReader> reader(item->CreateReader(0));
    std::string read(6144, '\0');
    std::int32_t total = 0;
    for (std::int32_t n; (n = reader->Read(read.data() + total, 2048)) > 0;)
        total += n;
    // The reader stops at the end of the range: the total is 5000, not the 6144 bytes of the
    // sectors, so it neither pads the last sector nor runs on into the source.
    EXPECT_EQ(total, 5000);
    EXPECT_EQ(read.substr(0, 5000), bytes.substr(3000, 5000));
}

// The plain file must be in the tree before the other two calls, because the refusal depends on
// the name "x" being taken. Mode 0 puts it directly into the folder given.
TEST_F(DataProjectTest, APlacementStepTakenByAFileFailsWith9)
{
    WriteFile(Src("x/y.txt"), "y");
    WriteFile(Src("z.txt"), "z");
    // Mode 2 puts y.txt into a folder "x": a file of that name is in the way.
    ASSERT_EQ(project.AddFile(Root(), Local("z.txt"), KString(u"x"), 0), 0);
    EXPECT_EQ(project.AddFile(Root(), Local("x/y.txt"), KString(u"y.txt"), 2), Result::InvalidDestinationPath);
    EXPECT_EQ(project.AddFile(Root(), Local("x/y.txt"), KString(u"y.txt"), 1),
              0);  // the whole path below the root: the first step is a new folder
}

// ---------------------------------------------------------------------------
// Folder trees

TEST_F(DataProjectTest, PlacementModesRecreateTheSourceFolders)
{
    WriteFile(Src("data/photos/a.jpg"), "a");
    WriteFile(Src("data/photos/b.jpg"), "b");
    // The trailing slash must not hide the last folder's name: mode 2 still has to find "photos"
    // and create it in the project.
    const KString folder = Local("data/photos/");

    // Each mode gets a project of its own, so the folders made by one cannot satisfy the checks of
    // the other.
    TestDataProject last(&sink);
    ASSERT_EQ(last.AddDirectoryTree(last.GetRoot(), folder, KString(), 0, true, 2), 0);
    ASSERT_EQ(last.GetRoot()->GetChildCount(), 1u);
    EXPECT_NE(last.GetRoot()->FindByPath(KString(u"\\photos\\a.jpg")), nullptr);
    EXPECT_NE(last.GetRoot()->FindByPath(KString(u"\\photos\\b.jpg")), nullptr);

    TestDataProject whole(&sink);
    ASSERT_EQ(whole.AddDirectoryTree(whole.GetRoot(), folder, KString(), 0, true, 1), 0);
    // Every folder of the path, from the top of the local tree down.
    KString projectPath;
    // Iterating over an absolute path yields "/" as its first part, which has no counterpart in
    // the project and is skipped. A source of /t/s/data/photos, for example, becomes
    // \t\s\data\photos.
    for (const auto& part : std::filesystem::path(Src("data/photos")))
        if (part != "/")
            projectPath += KString(u"\\") + KString(part.c_str());
    FileSys::FSObject* photos = whole.GetRoot()->FindByPath(projectPath);
    ASSERT_NE(photos, nullptr);
    ASSERT_NE(photos->AsDirectory(), nullptr);
    EXPECT_NE(photos->AsDirectory()->FindFile(KString(u"a.jpg")), nullptr);
    EXPECT_EQ(photos->GetParent()->GetName(), "data");
}

TEST_F(DataProjectTest, AFolderWalkAddsTheTreeAndSkipsWhatCannotBeBurned)
{
    WriteFile(Src("tree/top.txt"), "top");
    WriteFile(Src("tree/sub/deep/file.bin"), qlntest::PatternBytes(3000, 4));
    WriteFile(Src("tree/sub/mid.txt"), "mid");
    std::filesystem::create_directories(Src("tree/empty"));
    ASSERT_EQ(mkfifo(Src("tree/pipe").c_str(), 0600), 0);
    // Links back up the tree would make the walk endless.
    std::filesystem::create_directory_symlink(Src("tree"), Src("tree/sub/loop"));
    // The target is relative to the folder that holds the link, so from tree/sub/deep it leads to
    // tree/sub. The link above names the top of the tree by its full path, so both ways of writing
    // a loop are covered.
    std::filesystem::create_directory_symlink("..", Src("tree/sub/deep/up"));
    // A link to a folder outside the walk is content like any other folder.
    WriteFile(Src("elsewhere/x.txt"), "x");
    std::filesystem::create_directory_symlink(Src("elsewhere"), Src("tree/link"));

    // What is left out is reported, and the walk goes on: the first left-out
    // entry's code (8: the pipe, no regular file).
    ASSERT_EQ(project.AddDirectory(Local("tree"), KString(u"\\"), KString(), 0, true, 0), Result::InvalidSourcePath);
    EXPECT_NE(FileAt("\\top.txt"), nullptr);
    EXPECT_NE(FileAt("\\sub\\mid.txt"), nullptr);
    ASSERT_NE(FileAt("\\sub\\deep\\file.bin"), nullptr);
    EXPECT_EQ(FileAt("\\sub\\deep\\file.bin")->GetSize(), 3000u);
    EXPECT_NE(FileAt("\\link\\x.txt"), nullptr);
    ASSERT_NE(Node("\\empty"), nullptr);
    EXPECT_NE(Node("\\empty")->AsDirectory(), nullptr);
    EXPECT_EQ(Node("\\pipe"), nullptr);
    EXPECT_EQ(Node("\\sub\\loop"), nullptr);
    EXPECT_EQ(Node("\\sub\\deep\\up"), nullptr);
    // The four files are top.txt, mid.txt, file.bin and x.txt. Had the walk followed one of the
    // looping links, the same files would have been reported again under deeper paths, and both
    // counts would be higher.
    EXPECT_EQ(events.added.size(), 4u);
    EXPECT_EQ(events.created.size(), 4u);  // sub, deep, empty and link
}

// The folder called notes.txt shows that the mask is compared with folder names too: it matches,
// so its contents are walked. A folder that does not match is dropped with everything in it, even
// though docs/c.txt itself would match.
TEST_F(DataProjectTest, TheMaskAppliesToFoldersAndAWalkWithoutRecursionTakesNoFolders)
{
    WriteFile(Src("m/a.txt"), "a");
    WriteFile(Src("m/b.bin"), "b");
    WriteFile(Src("m/notes.txt/inner.txt"), "i");
    WriteFile(Src("m/docs/c.txt"), "c");

    ASSERT_EQ(project.AddDirectoryTree(Root(), Local("m/"), KString(u"*.txt"), 0, true, 0), 0);
    EXPECT_NE(FileAt("\\a.txt"), nullptr);
    EXPECT_EQ(Node("\\b.bin"), nullptr);
    EXPECT_NE(FileAt("\\notes.txt\\inner.txt"), nullptr);
    EXPECT_EQ(Node("\\docs"), nullptr);  // "docs" does not match *.txt

    TestDataProject flat(&sink);
    // The source is written without a trailing slash here and with one above. In mode 0 both put
    // the folder's contents, not the folder itself, into the target.
    ASSERT_EQ(flat.AddDirectoryTree(flat.GetRoot(), Local("m"), KString(), 0, false, 0), 0);
    EXPECT_EQ(flat.GetRoot()->GetChildCount(), 2u);  // a.txt and b.bin only
    EXPECT_NE(flat.GetRoot()->FindFile(KString(u"a.txt")), nullptr);
    EXPECT_NE(flat.GetRoot()->FindFile(KString(u"b.bin")), nullptr);
}

// A walk that runs but matches nothing gives the same code as a source folder that does not exist,
// so callers cannot tell the two apart by the result.
TEST_F(DataProjectTest, AFolderWalkThatFindsNothingFailsWith8)
{
    WriteFile(Src("w/a.txt"), "a");
    EXPECT_EQ(project.AddDirectoryTree(Root(), Local("missing/"), KString(), 0, true, 0), Result::InvalidSourcePath);
    EXPECT_EQ(project.AddDirectoryTree(Root(), Local("w/"), KString(u"*.iso"), 0, true, 0), Result::InvalidSourcePath);
    EXPECT_EQ(Root()->GetChildCount(), 0u);
}

TEST_F(DataProjectTest, AFolderWhoseNameAFileHoldsGoesIntoANewDirectory)
{
    WriteFile(Src("c/x/inner.txt"), "i");
    WriteFile(Src("plain.txt"), "p");
    // The file has to take the name first. A walked folder that meets it is given the prefix New_
    // and its contents follow it there, whereas a folder required by a placement mode is refused
    // in the same situation.
    ASSERT_EQ(project.AddFile(Root(), Local("plain.txt"), KString(u"x"), 0), 0);
    ASSERT_EQ(project.AddDirectoryTree(Root(), Local("c/"), KString(), 0, true, 0), 0);
    EXPECT_NE(FileAt("\\x"), nullptr);
    EXPECT_NE(FileAt("\\New_x\\inner.txt"), nullptr);
}

// A file of a walk names its source by its folder's path and its own name:
// the source stays the same when the node is named otherwise, renamed or
// copied.
TEST_F(DataProjectTest, AWalkedFileKeepsItsSourceWhateverItsNodeIsCalled)
{
    WriteFile(Src("w/a.txt"), "a");
    WriteFile(Src("w/b.txt"), "b");
    WriteFile(Src("plain.txt"), "p");
    // This file takes the name a.txt before the walk, which forces the walked a.txt to become
    // New_a.txt. A source path rebuilt from the node's name would then point to w/New_a.txt, which
    // does not exist.
    ASSERT_EQ(project.AddFile(Root(), Local("plain.txt"), KString(u"a.txt"), 0), 0);
    ASSERT_EQ(project.AddDirectoryTree(Root(), Local("w/"), KString(), 0, true, 0), 0);
    ASSERT_NE(FileAt("\\New_a.txt"), nullptr);
    EXPECT_EQ(FileAt("\\New_a.txt")->GetSourcePath(), Local("w/a.txt"));
    EXPECT_EQ(FileAt("\\a.txt")->GetSourcePath(), Local("plain.txt"));
    EXPECT_EQ(FileAt("\\b.txt")->GetSourcePath(), Local("w/b.txt"));

    ASSERT_EQ(project.RenameFile(KString(u"\\b.txt"), KString(u"\\c.txt")), 0);
    EXPECT_EQ(FileAt("\\c.txt")->GetSourcePath(), Local("w/b.txt"));
    // The copy is made while the node's name differs from its source's name, so the source path
    // has to travel with the clone and cannot be worked out from the name.
    std::unique_ptr<File> copy(FileAt("\\c.txt")->Clone());
    EXPECT_EQ(copy->GetSourcePath(), Local("w/b.txt"));
    // Renaming back makes the node's name equal to the source's name again. The source must come
    // out the same in this state too, and the earlier copy must not be affected by it.
    ASSERT_EQ(project.RenameFile(KString(u"\\c.txt"), KString(u"\\b.txt")), 0);
    EXPECT_EQ(FileAt("\\b.txt")->GetSourcePath(), Local("w/b.txt"));
    EXPECT_FALSE(FileAt("\\b.txt")->HasNoSourcePath());
    std::unique_ptr<File> again(FileAt("\\b.txt")->Clone());
    EXPECT_EQ(again->GetSourcePath(), Local("w/b.txt"));
    EXPECT_EQ(copy->GetSourcePath(), Local("w/b.txt"));
}

// ---------------------------------------------------------------------------
// Ordering and addresses

TEST_F(DataProjectTest, CollectFilesTakesADirectorysFilesBeforeItsSubdirectories)
{
    // The folder "a" sorts before b.txt and c.txt, so a plain walk by name would list z.txt first.
    // The expected order shows that files come before subfolders at each level.
    WriteFile(Src("o/b.txt"), "b");
    WriteFile(Src("o/a/z.txt"), "z");
    WriteFile(Src("o/a/y/x.txt"), "x");
    WriteFile(Src("o/c.txt"), "c");
    ASSERT_EQ(project.AddDirectoryTree(Root(), Local("o/"), KString(), 0, true, 0), 0);
    // A file taken over from an earlier session is not written again.
    ASSERT_TRUE(Root()->AddChild(KString(u"old.dat"), FileSys::NewFile(KString(), FSTimes::Now(), 0, 4096)));

    Projects::FileList files;
    project.CollectFiles(files, Root());
    EXPECT_EQ(Names(files), (std::vector<std::string>{"\\b.txt", "\\c.txt", "\\a\\z.txt", "\\a\\y\\x.txt"}));

    // A tree that holds nothing but a file without a source must give an empty list, not a list
    // with a file that has no data to read.
    TestDataProject imported(&sink);
    ASSERT_TRUE(imported.GetRoot()->AddChild(KString(u"old"), FileSys::NewFile(KString(), FSTimes::Now(), 0, 1)));
    files.clear();
    imported.CollectFiles(files, imported.GetRoot());
    EXPECT_TRUE(files.empty());
}

// Returns 1 when the first file must come before the second and 0 otherwise. Equal sizes give 0
// both ways round, which leaves their order to the project.
int LargerFirst(const void* a, const void* b, void*)
{
    const auto* first = static_cast<const FileInfo*>(a);
    const auto* second = static_cast<const FileInfo*>(b);
    return first->size > second->size ? 1 : 0;
}

TEST_F(DataProjectTest, TheHostsArrangementOrdersTheFilesStably)
{
    // Sizes repeat on purpose. Sorted by size the groups are 30 (b, e), 20 (d) and 10 (a, c, f),
    // and within each group the files must keep the order they had before, which gives b, e, d, a,
    // c, f.
    const struct {
        const char* name;
        std::size_t size;
    } files[] = {{"a", 10}, {"b", 30}, {"c", 10}, {"d", 20}, {"e", 30}, {"f", 10}};
    for (const auto& f : files) {
        WriteFile(Src(std::string("s/") + f.name), qlntest::PatternBytes(f.size, 5));
    }
    ASSERT_EQ(project.AddDirectoryTree(Root(), Local("s/"), KString(), 0, true, 0), 0);

    Projects::FileList list;
    project.CollectFiles(list, Root());
    EXPECT_EQ(Names(list), (std::vector<std::string>{"\\a", "\\b", "\\c", "\\d", "\\e", "\\f"}));

    sink.SetCompareFilesForArrangementEventCallback(LargerFirst, nullptr);
    list.clear();
    project.CollectFiles(list, Root());
    EXPECT_EQ(Names(list), (std::vector<std::string>{"\\b", "\\e", "\\d", "\\a", "\\c", "\\f"}));

    // A host that puts everything first changes nothing.
    sink.SetCompareFilesForArrangementEventCallback([](const void*, const void*, void*) { return 1; }, nullptr);
    list.clear();
    project.CollectFiles(list, Root());
    EXPECT_EQ(list.size(), 6u);
}

TEST_F(DataProjectTest, AddressesGiveAnEmptyFileOneSector)
{
    // The entries are in name order, the order in which CollectFiles returns them, because the
    // loop below matches list[i] with files[i] by index. An entry added out of order would be
    // compared with the wrong file.
    const struct {
        const char* name;
        std::size_t size;
        std::uint32_t sectors;
    } files[] = {{"a", 0, 1}, {"b", 2049, 2}, {"c", 2048, 1}, {"d", 1, 1}, {"e", 4097, 3}};
    for (const auto& f : files)
        WriteFile(Src(std::string("l/") + f.name), qlntest::PatternBytes(f.size, 6));
    ASSERT_EQ(project.AddDirectoryTree(Root(), Local("l/"), KString(), 0, true, 0), 0);
    Projects::FileList list;
    project.CollectFiles(list, Root());
    // The result is the number of sectors used, not the next free address: 1 + 2 + 1 + 1 + 3 = 8.
    // The empty file counts as one sector.
    EXPECT_EQ(project.AssignFileLBAs(list, 100), 8u);
    // Each file starts where the one before it ends, so the five addresses are 100, 101, 103, 104
    // and 105.
    std::uint32_t expected = 100;
    for (std::size_t i = 0; i < list.size(); ++i) {
        EXPECT_EQ(list[i]->GetLocation(), expected) << list[i]->GetName().ToUtf8();
        // The burn item must be as long as the space the layout gave its file. If the empty file's
        // item had no sectors, everything behind it would be written one sector too early.
        std::unique_ptr<IBurnItem> item(project.CreateFileItem(list[i]));
        EXPECT_EQ(item->GetSectorCount(), files[i].sectors) << "the item fills what the layout gave it";
        expected += files[i].sectors;
    }
}

TEST_F(DataProjectTest, ImageItemsComeInBurnOrder)
{
    WriteFile(Src("i/a"), qlntest::PatternBytes(3000, 7));
    WriteFile(Src("i/b"), qlntest::PatternBytes(10, 7));
    ASSERT_EQ(project.AddDirectoryTree(Root(), Local("i/"), KString(), 0, true, 0), 0);
    Projects::FileList list;
    project.CollectFiles(list, Root());
    FileSysImage& image = project.GetImage();
    // Head and tail are the file system's areas before and after the file data. They are reserved
    // before AddImageItems runs, and they show up in the item list as the two entries called "file
    // system".
    image.ReserveHead(20);
    image.ReserveTail(4);
    // The last two arguments are pregap lengths: 7 goes before the tail and 150 before the head.
    // The burn order is therefore 150, 20, then 2 sectors for the 3000 bytes of a and 1 for the 10
    // bytes of b, then 7 and 4.
    project.AddImageItems(image, list, 7, 150);
    std::vector<std::string> names;
    std::vector<std::uint32_t> counts;
    for (const auto& item : image.GetItems()) {
        names.push_back(item->GetName().ToUtf8());
        counts.push_back(item->GetSectorCount());
    }
    EXPECT_EQ(names, (std::vector<std::string>{"pregap", "file system", "a", "b", "pregap", "file system"}));
    EXPECT_EQ(counts, (std::vector<std::uint32_t>{150, 20, 2, 1, 7, 4}));
}

// ---------------------------------------------------------------------------
// Tree edits and the prepared state

TEST_F(DataProjectTest, EveryLayoutChangeRequiresANewPrepare)
{
    WriteFile(Src("p/a.txt"), "a");
    WriteFile(Src("p/d/b.txt"), "b");
    ASSERT_EQ(project.AddDirectoryTree(Root(), Local("p/"), KString(), 0, true, 0), 0);
    TaskList* list = nullptr;
    // No device is passed, so the refusal has to come before the device is needed. The same holds
    // for the calls in the loop below.
    EXPECT_EQ(project.CreateTaskList(nullptr, &list), Result::NotAllowed) << "added files, not prepared";

    struct Edit {
        const char* name;
        std::function<void()> apply;
    };
    ProjectOptions options;
    project.GetOptions(options);
    // The edits share one tree and run in this order. The move needs a.txt in the root and the
    // time change needs \d\b.txt, so the removal of \d has to stay last.
    const Edit edits[] = {
            {"move", [&] { EXPECT_EQ(project.RenameFile(KString(u"\\a.txt"), KString(u"\\d\\a.txt")), 0); }},
            {"attributes", [&] { EXPECT_EQ(project.SetFileAttributes(KString(u"\\d"), 0x12), 0); }},
            {"times", [&] { EXPECT_EQ(project.SetFileTimes(KString(u"\\d\\b.txt"), FSTimes(1, 2, 3)), 0); }},
            {"label",
             [&] {
                 ProjectOptions changed = options;
                 std::strcpy(changed.VolumeLabel, "OTHER");
                 project.SetOptions(changed);
             }},
            {"rock ridge",
             [&] {
                 ProjectOptions changed = options;
                 changed.RockRidge = 1;
                 project.SetOptions(changed);
             }},
            {"remove", [&] { EXPECT_EQ(project.RemoveDirectory(KString(u"\\d")), 0); }},
    };
    for (const Edit& edit : edits) {
        SCOPED_TRACE(edit.name);
        // Set anew for each edit, because the edit before it should have cleared the state.
        // Without this the refusal below would prove nothing about the current edit.
        project.MarkPrepared();
        edit.apply();
        EXPECT_EQ(project.CreateTaskList(nullptr, &list), Result::NotAllowed);
        EXPECT_EQ(project.taoCalls, 0);
    }
    delete list;
}

// Prepare is one sequence for every data project: the layout in hand is
// given up first, an empty tree is refused before the type's layout step
// runs, and only a step that succeeds leaves the project prepared.
TEST_F(DataProjectTest, PrepareGivesUpTheOldLayoutFirstAndKeepsOnlyASuccessfulOne)
{
    datatest::Rig rig(Testing::MediumKind::CdR);
    TaskList* list = nullptr;
    EXPECT_EQ(project.Prepare(rig.device.get()), Result::NotAllowed) << "empty tree";
    EXPECT_EQ(project.layoutCalls, 0);

    WriteFile(Src("a.txt"), "a");
    ASSERT_EQ(project.AddFile(Root(), Local("a.txt"), KString(u"a"), 0), 0);
    ASSERT_EQ(project.Prepare(rig.device.get()), 0);
    EXPECT_TRUE(project.IsPrepared());
    // Only the layout step fails now; the tree is the same as in the successful call before it.
    // The project must still lose its prepared state, as the old layout was given up before the
    // step ran.
    project.layoutResult = Result::TooMuchDataForMode;
    EXPECT_EQ(project.Prepare(rig.device.get()), Result::TooMuchDataForMode);
    EXPECT_FALSE(project.IsPrepared()) << "a failed layout step leaves no layout";
    EXPECT_EQ(project.CreateTaskList(rig.device.get(), &list), Result::NotAllowed);

    project.layoutResult = 0;
    ASSERT_EQ(project.Prepare(rig.device.get()), 0);
    ASSERT_EQ(project.ClearAll(), 0);
    EXPECT_EQ(project.Prepare(rig.device.get()), Result::NotAllowed);
    EXPECT_FALSE(project.IsPrepared()) << "an emptied tree keeps no layout either";
    // The three calls are the first success, the forced failure and the second success. The two
    // calls on an empty tree add nothing, since they are refused before the step.
    EXPECT_EQ(project.layoutCalls, 3);
    EXPECT_EQ(project.taoCalls, 0);
    delete list;
}

// A data project whose own tree operations mark nothing, refuse some edits
// and throw in another: the tree operations themselves count the edits.
class HookedProject : public TestDataProject {
public:
    using TestDataProject::TestDataProject;

protected:
    // Changes the node directly and reports plain success, without telling the base about the
    // edit. The public SetFileTimes has to count it by itself.
    int DoSetFileTimes(FileSys::FSObject* node, const FSTimes& times) override
    {
        node->SetTimes(times);
        return 0;
    }
    int DoCreateDirectory(Directory* directory, const KString& name) override
    {
        // Unchanged wraps a result to say that the tree was not touched, and that is what lets a
        // refusal keep the prepared layout. It belongs only on paths that made no edit themselves.
        if (name == KString(u"refused"))
            return Unchanged(Result::NotAllowed);
        return TestDataProject::DoCreateDirectory(directory, name);
    }
    // For "g" a folder is made (an edit of its own), then the file is refused.
    int DoAddFile(Directory* directory, const KString& source, const KString& name, int placement) override
    {
        if (name != KString(u"g"))
            return TestDataProject::DoAddFile(directory, source, name, placement);
        // Goes through the public operation, so the new folder counts as an edit of its own. The
        // Unchanged result that follows covers only the file and must not cancel the folder's
        // edit.
        CreateDirectory(directory, KString(u"made"));
        return Unchanged(Result::FileExists);
    }
    int DoSetFileAttributes(FileSys::FSObject* node, std::uint32_t attributes) override
    {
        // The attributes are changed before the exception is thrown, so the edit has to count even
        // though the operation never returns a result.
        node->SetAttributes(attributes);
        throw KException(Result::GeneralError);
    }
};

TEST_F(DataProjectTest, EveryEditCountsUnlessTheProjectRefusedIt)
{
    HookedProject hooked(&sink);
    hooked.ResetOptions();
    WriteFile(Src("f.txt"), "f");
    ASSERT_EQ(hooked.AddFile(Local("f.txt"), KString(u"\\"), KString(), 0), 0);
    datatest::Rig rig(Testing::MediumKind::CdR);
    struct Case {
        const char* name;
        std::function<void()> edit;
        // Whether the prepared layout should survive the edit. The revision must stay the same in
        // exactly those cases, and CreateTaskList must succeed only in them.
        bool prepared;
    } cases[] = {
            {"times set by a type that marks nothing",
             [&] { EXPECT_EQ(hooked.SetFileTimes(KString(u"\\f.txt"), FSTimes(1, 2, 3)), 0); }, false},
            {"a folder the type refuses",
             [&] { EXPECT_EQ(hooked.CreateDirectory(KString(u"refused"), KString(u"\\")), Result::NotAllowed); }, true},
            {"a file refused after its folder was made",
             [&] { EXPECT_EQ(hooked.AddFile(Local("f.txt"), KString(u"\\"), KString(u"g"), 0), Result::FileExists); },
             false},
            {"attributes set by an operation that throws",
             [&] { EXPECT_THROW(hooked.SetFileAttributes(KString(u"\\f.txt"), 0x20), KException); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Prepared again for every case, as most of the edits drop the layout. The revision is
        // read afterwards, so that only the edit lies between the two readings.
        ASSERT_EQ(hooked.Prepare(rig.device.get()), 0);
        const std::uint64_t before = hooked.GetRevision();
        c.edit();
        EXPECT_EQ(hooked.IsPrepared(), c.prepared);
        EXPECT_EQ(hooked.GetRevision() == before, c.prepared);
        TaskList* list = nullptr;
        EXPECT_EQ(hooked.CreateTaskList(rig.device.get(), &list), c.prepared ? 0 : Result::NotAllowed);
        delete list;
    }
    // The folder stays in the tree although the file it was made for was refused, which is why
    // that case cannot keep its layout.
    EXPECT_NE(hooked.GetRoot()->FindExact(KString(u"made")), nullptr);
}

TEST_F(DataProjectTest, BurnSettingsKeepTheLayoutAndChooseTheBuilder)
{
    WriteFile(Src("q.txt"), "q");
    ASSERT_EQ(project.AddFile(Root(), Local("q.txt"), KString(u"q"), 0), 0);
    datatest::Rig rig(Testing::MediumKind::CdR);
    project.MarkPrepared();
    ProjectOptions options;
    project.GetOptions(options);
    // These two settings are changed after MarkPrepared and the project is not marked again, so
    // the successful CreateTaskList below shows that they leave the layout valid.
    options.TestBurn = 1;
    options.EjectAfterBurn = 0;
    project.SetOptions(options);

    // The pointer already holds a list when CreateTaskList is called. What it holds afterwards has
    // to reflect the options just set, and the test deletes it at the end, so even a failed call
    // must leave a pointer that can be deleted.
    TaskList* list = new TaskList(true, true, nullptr);
    ASSERT_EQ(project.CreateTaskList(rig.device.get(), &list), 0);
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(list->IsTestBurn());
    EXPECT_FALSE(list->GetEjectAfterJob());
    EXPECT_EQ(project.taoCalls, 1);
    EXPECT_TRUE(project.lastParams.testWrite);
    EXPECT_TRUE(project.lastParams.finalize);
    EXPECT_TRUE(project.lastParams.closeAndRestore);
    EXPECT_EQ(project.lastParams.startAddress, 0);

    // A write method of 1 leads to the DAO builder, where the options before led to the TAO one.
    // The project is marked prepared again so that the call reaches the builder whether or not
    // this change drops the layout.
    options.WriteMethod = 1;
    project.SetOptions(options);
    project.MarkPrepared();
    // Makes the builder fail, to check that its failure comes out of CreateTaskList and is not
    // swallowed.
    project.builderResult = 182;
    EXPECT_EQ(project.CreateTaskList(rig.device.get(), &list), Result::MediumNotSupportedByProject);
    EXPECT_EQ(project.daoCalls, 1);
    delete list;
}

TEST_F(DataProjectTest, AFailedClashRuleLosesNothing)
{
    WriteFile(Src("n.txt"), "n");
    // With the prefix New_ this name would be 259 characters long, so the usual way out of a clash
    // is closed and the operation has to fail.
    const KString longName(std::u16string(255, u'L'));
    ASSERT_EQ(project.AddFile(Root(), Local("n.txt"), longName, 0), 0);
    ASSERT_EQ(project.CreateDirectory(KString(u"d"), KString(u"\\")), 0);
    Directory* d = Root()->FindDirectory(KString(u"d"));
    ASSERT_EQ(project.AddFile(d, Local("n.txt"), KString(u"keep"), 0), 0);

    // The root holds the long name; "New_" + it is too long to be a name.
    EXPECT_EQ(project.MoveNode(d, d->Find(KString(u"keep")), Root(), longName), 12);
    // The node must still be in its old folder. A move that detached it before settling the name
    // in the target would have lost it here.
    EXPECT_NE(d->FindFile(KString(u"keep")), nullptr);
    EXPECT_EQ(Root()->GetChildCount(), 2u);

    // Forgets the event of the folder "d" made above, so that the check below sees only what the
    // refused call reports.
    events.created.clear();
    EXPECT_EQ(project.CreateDirectory(Root(), longName), Result::FileExists);
    EXPECT_TRUE(events.created.empty());
    EXPECT_EQ(Root()->GetChildCount(), 2u);
}

TEST_F(DataProjectTest, AnImportedSessionBecomesTheTree)
{
    std::unique_ptr<Directory> session(FileSys::NewDirectory(FSTimes::Now(), 0x10));
    File* old = FileSys::NewFile(KString(), FSTimes::Now(), 0, 5000);
    old->SetLocation(1234);
    // From here on the session's tree owns the file, and the reset further down destroys both. The
    // project's tree can pass the later checks only if it holds copies.
    ASSERT_TRUE(session->AddChild(KString(u"old.dat"), old));
    WriteFile(Src("gone.txt"), "g");
    ASSERT_EQ(project.AddFile(Root(), Local("gone.txt"), KString(u"gone"), 0), 0);

    // The import replaces the tree instead of merging into it, so the file added just before is
    // gone afterwards. The address 1234 must survive the copying, since it says where the old data
    // lies on the disc.
    ASSERT_EQ(project.ImportSession(session.get()), 0);
    session.reset();  // the project holds its own copy
    EXPECT_EQ(Node("\\gone"), nullptr);
    ASSERT_NE(FileAt("\\old.dat"), nullptr);
    EXPECT_EQ(FileAt("\\old.dat")->GetLocation(), 1234u);
    EXPECT_TRUE(FileAt("\\old.dat")->HasNoSourcePath());

    // While the disc is continued automatic erasing stays off.
    EXPECT_FALSE(project.HoldsImportedDisc());
    project.SetImportedDiscID(std::make_unique<DrvLib::SingleDiscID>(2, 1));
    EXPECT_TRUE(project.HoldsImportedDisc());
    ProjectOptions options;
    project.GetOptions(options);
    options.AutoErase = 1;
    // The options are written and then read back into the same struct, so the value checked is the
    // one the project kept, not the 1 that was asked for.
    project.SetOptions(options);
    project.GetOptions(options);
    EXPECT_EQ(options.AutoErase, 255);
}

TEST_F(DataProjectTest, TheSessionStartsAtZeroOnlyWhenTheDiscWillBeErased)
{
    // The field "used" says whether something is recorded on the disc first, and "zero" whether
    // the session should start at address 0. That is expected for a blank disc, or for a used one
    // that can be rewritten while AutoErase is on.
    struct Case {
        Testing::MediumKind kind;
        std::uint8_t autoErase;
        bool used;
        bool zero;
    };
    const Case cases[] = {
            {Testing::MediumKind::CdR, 1, true, false},  // write-once: nothing erases it
            {Testing::MediumKind::CdRw, 1, true, true},      {Testing::MediumKind::CdRw, 0, true, false},
            {Testing::MediumKind::DvdPlusR, 1, true, false}, {Testing::MediumKind::CdR, 0, false, true},  // blank
    };
    for (const Case& c : cases) {
        // Combines both inputs into one number for the failure message: a kind with value 2 and
        // AutoErase 1 shows as 21.
        SCOPED_TRACE(static_cast<int>(c.kind) * 10 + c.autoErase);
        // Built inside the loop so that it is gone before the next case makes its own; only one
        // rig may exist at a time.
        datatest::Rig rig(c.kind);
        if (c.used) {
            // One closed track of 300 sectors in an open session.
            ASSERT_FALSE(rig.Medium().CheckWrite(0, 300).has_value());
            rig.Medium().CommitWrite(0, 300);
            rig.Medium().CloseTrack(0xFF);
            rig.Medium().CloseSession(false);
        }
        TestDataProject p(&sink);
        p.ResetOptions();
        ProjectOptions options;
        p.GetOptions(options);
        options.AutoErase = c.autoErase;
        p.SetOptions(options);
        // A start value that fits neither outcome, being neither 0 nor above 300. If
        // GetSessionStart reported success without writing an address, both branches below would
        // fail.
        std::uint32_t start = 99;
        ASSERT_EQ(p.GetSessionStart(rig.device.get(), &start), 0);
        if (c.zero)
            EXPECT_EQ(start, 0u);
        else
            EXPECT_GT(start, 300u);
    }
}

}  // namespace
