// The path-based operations of a project: result codes, the calls they make,
// the events the host gets, and the tree afterwards.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "foundation/ResultCode.h"
#include "projects/tests/TestProjects.h"
#include "testing/support/ScratchDir.h"

namespace {

using ProjectsTest::BareProject;
using ProjectsTest::TreeProject;

// A std::string must not be built from a null pointer, so a null text from an event becomes
// visible as "(null)" instead.
std::string Str(const char* text) { return text != nullptr ? text : "(null)"; }

// Every node below directory as "\path" (folders with a trailing "\"), in tree order.
void List(const FileSys::Directory* directory, std::vector<std::string>& out)
{
    // Depth first: a folder comes before its content, and its content before the folder's next
    // sibling. Siblings come in the order the directory iterates them; the expected trees rely on
    // upper case coming before lower case, as \docs\A.txt before \docs\a.txt.
    for (auto it = directory->begin(); it != directory->end(); ++it) {
        std::string path = (*it)->GetFullPath().ToAnsi();
        if (const FileSys::Directory* sub = (*it)->AsDirectory()) {
            out.push_back(path + "\\");
            List(sub, out);
        } else {
            out.push_back(path);
        }
    }
}

// The root itself is not listed, so a project without nodes gives an empty text. Paths are joined
// by single blanks, which keeps the text unambiguous only while the names used here hold no
// blanks.
std::string Tree(const Projects::IProject& project)
{
    std::vector<std::string> nodes;
    List(project.GetRoot(), nodes);
    std::string text;
    for (const std::string& node : nodes)
        text += (text.empty() ? "" : " ") + node;
    return text;
}

// A project holding the files \b.txt and \docs\a.txt and the folders \docs,
// \docs\sub and \empty, with its host events recorded.
struct Scene {
    Scene()
    {
        source = dir.Write("src.txt", "hello");
        // On a POSIX file system a backslash is an ordinary character, so this is one file named
        // x\y.txt. In a project path it separates folders, so AddFile must refuse the name it
        // would take over from this source.
        oddSource = dir.Write("x\\y.txt", "odd");
        // The lambdas capture nothing and get the scene back through the user pointer. The sink
        // therefore holds this object's address: a Scene must not be copied or moved after
        // construction.
        sink.SetAddFileEventCallback(
                [](const char* s, const char* p, const char*, const char*, double, double, void* u) {
                    static_cast<Scene*>(u)->events.push_back("AddFile " + Str(s) + " " + Str(p));
                },
                this);
        sink.SetCreateDirEventCallback([](const char* a, const char*, const char*, const char*,
                                          void* u) { static_cast<Scene*>(u)->events.push_back("CreateDir " + Str(a)); },
                                       this);
        // Three texts joined by bars: the file's path as the caller spelled it, its folder and its
        // source. An empty folder stays visible, as in \b.txt||/src/b.txt for a file in the root.
        sink.SetRemoveFileEventCallback(
                [](const char* a, const char* b, const char* c, void* u) {
                    static_cast<Scene*>(u)->events.push_back("RemoveFile " + Str(a) + "|" + Str(b) + "|" + Str(c));
                },
                this);

        // The nodes are added to the directory itself, not through the project's operations, so a
        // fresh scene starts with no recorded calls or events. The /src paths are just stored
        // texts; no such files are created.
        FileSys::Directory* root = project.GetRoot();
        FSTimes times(1, 2, 3);
        root->AddChild(u"b.txt", FileSys::NewFile(KString("/src/b.txt"), times, 0, 10));
        FileSys::Directory* docs = FileSys::NewDirectory(times, FileSys::kAttrDirectory);
        root->AddChild(u"docs", docs);
        docs->AddChild(u"a.txt", FileSys::NewFile(KString("/src/a.txt"), times, 0, 20));
        docs->AddChild(u"sub", FileSys::NewDirectory(times, FileSys::kAttrDirectory));
        root->AddChild(u"empty", FileSys::NewDirectory(times, FileSys::kAttrDirectory));
    }

    ScratchDir dir;
    std::string source;
    std::string oddSource;
    // Declared before project, which receives its address on construction, and so destroyed after
    // it.
    CallBacks sink;
    TreeProject project{&sink};
    std::vector<std::string> events;
};

// Table runs its operations on a Scene of its own per case and takes only the source path from
// this one; the other tests of this fixture work on it directly.
class PathOperations : public ::testing::Test {
protected:
    Scene scene;
    TreeProject& project = scene.project;
};

// The tree that Scene's constructor builds, in the format of Tree. A change to the nodes there
// must be made here and in the expected trees of the table.
const char* const kInitialTree = "\\b.txt \\docs\\ \\docs\\a.txt \\docs\\sub\\ \\empty\\";

struct PathCase {
    const char* what;
    // The source paths come in as arguments because each case runs on a scene with a scratch
    // directory of its own, unknown when the table is built.
    std::function<int(Projects::IProject&, const std::string& source, const std::string& oddSource)> operation;
    int result;
    std::vector<std::string> calls;   // tree operations reached
    std::vector<std::string> events;  // host events
    const char* tree;                 // afterwards; null: unchanged
};

// Each case checks four things: the code returned, the tree operations reached, the host events
// and the tree afterwards. An empty call list with a failure code shows that the request was
// refused before a tree operation; with code 0 it shows a request that needed no change, such as
// creating a folder that exists.
TEST_F(PathOperations, Table)
{
    using P = Projects::IProject;  // the host reaches a project through its interface
    using S = const std::string&;
    // Rules the rows pin down: a new name without a backslash renames in place, one with a
    // backslash is a full path from the root; "c.txt  " loses its trailing blanks; an empty name
    // for AddFile takes the source's own. Creating and moving compare names exactly, so A.TXT may
    // stand beside a.txt. RemoveDirectory also removes a file, without a RemoveFile event, and
    // CreateDirectory returns 0 over an existing file without changing it.
    const PathCase cases[] = {
        // AddFile
        {"add file", [](P& p, S s, S) { return p.AddFile(KString(s.c_str()), u"\\docs", u"new.txt", 0); }, 0,
         {"AddFile \\docs new.txt 0"}, {"AddFile " + scene.source + " new.txt"},
         "\\b.txt \\docs\\ \\docs\\a.txt \\docs\\new.txt \\docs\\sub\\ \\empty\\"},
        {"add file under its own name", [](P& p, S s, S) { return p.AddFile(KString(s.c_str()), u"", u"", 1); },
         0, {"AddFile \\ src.txt 1"}, {"AddFile " + scene.source + " src.txt"},
         "\\b.txt \\docs\\ \\docs\\a.txt \\docs\\sub\\ \\empty\\ \\src.txt"},
        {"add file to a trailing-backslash folder",
         [](P& p, S s, S) { return p.AddFile(KString(s.c_str()), u"\\empty\\", u"n", 0); }, 0,
         {"AddFile \\empty n 0"}, {"AddFile " + scene.source + " n"},
         "\\b.txt \\docs\\ \\docs\\a.txt \\docs\\sub\\ \\empty\\ \\empty\\n"},
        {"add file to a missing folder", [](P& p, S s, S) { return p.AddFile(KString(s.c_str()), u"\\no", u"", 0); },
         Result::InvalidDestinationPath, {}, {}, nullptr},
        {"add file to a file", [](P& p, S s, S) { return p.AddFile(KString(s.c_str()), u"\\b.txt", u"", 0); }, Result::InvalidDestinationPath,
         {}, {}, nullptr},
        {"add a missing source", [](P& p, S s, S) { return p.AddFile(KString((s + ".gone").c_str()), u"", u"", 0); },
         Result::InvalidSourcePath, {}, {}, nullptr},
        {"add file named .", [](P& p, S s, S) { return p.AddFile(KString(s.c_str()), u"", u".", 0); }, Result::InvalidFileName, {}, {},
         nullptr},
        {"add file named ..", [](P& p, S s, S) { return p.AddFile(KString(s.c_str()), u"", u"..", 0); }, Result::InvalidFileName, {}, {},
         nullptr},
        {"add a source whose name holds a backslash",
         [](P& p, S, S odd) { return p.AddFile(KString(odd.c_str()), u"", u"", 0); }, Result::InvalidFileName, {}, {}, nullptr},

        // AddDirectory
        {"add folder", [](P& p, S, S) { return p.AddDirectory(u"/data/", u"\\docs\\sub", u"*.txt", 0x20, true, 2); },
         0, {"AddDirectoryTree \\docs\\sub /data/ *.txt 32 1 2"}, {}, nullptr},
        {"add folder to a missing folder", [](P& p, S, S) { return p.AddDirectory(u"/data/", u"\\x", u"", 1, 0, 0); },
         Result::InvalidDestinationPath, {}, {}, nullptr},

        // CreateDirectory
        {"create folder", [](P& p, S, S) { return p.CreateDirectory(u"new", u"\\docs"); }, 0,
         {"CreateDirectory \\docs new"}, {"CreateDir new"},
         "\\b.txt \\docs\\ \\docs\\a.txt \\docs\\new\\ \\docs\\sub\\ \\empty\\"},
        {"create an existing folder", [](P& p, S, S) { return p.CreateDirectory(u"sub", u"\\docs"); }, 0, {}, {},
         nullptr},
        // Names are case-sensitive: a name that differs only in case is another folder.
        {"create a folder beside one of another case", [](P& p, S, S) { return p.CreateDirectory(u"SUB", u"\\docs"); },
         0, {"CreateDirectory \\docs SUB"}, {"CreateDir SUB"},
         "\\b.txt \\docs\\ \\docs\\a.txt \\docs\\SUB\\ \\docs\\sub\\ \\empty\\"},
        {"create a folder over a file's name", [](P& p, S, S) { return p.CreateDirectory(u"a.txt", u"\\docs"); }, 0,
         {}, {}, nullptr},
        {"create folder named ..", [](P& p, S, S) { return p.CreateDirectory(u"..", u"\\docs"); }, Result::InvalidFileName, {}, {},
         nullptr},
        {"create folder named with a backslash", [](P& p, S, S) { return p.CreateDirectory(u"a\\b", u""); }, Result::InvalidFileName, {},
         {}, nullptr},
        {"create folder in a missing folder", [](P& p, S, S) { return p.CreateDirectory(u"n", u"\\no"); }, Result::InvalidDestinationPath, {}, {},
         nullptr},

        // RemoveDirectory
        {"remove folder", [](P& p, S, S) { return p.RemoveDirectory(u"\\docs\\sub"); }, 0,
         {"RemoveDirectory \\docs\\sub"}, {}, "\\b.txt \\docs\\ \\docs\\a.txt \\empty\\"},
        {"remove folder with its content", [](P& p, S, S) { return p.RemoveDirectory(u"\\docs\\"); }, 0,
         {"RemoveDirectory \\docs"}, {}, "\\b.txt \\empty\\"},
        {"remove a file as a folder", [](P& p, S, S) { return p.RemoveDirectory(u"\\b.txt"); }, 0,
         {"RemoveDirectory \\b.txt"}, {}, "\\docs\\ \\docs\\a.txt \\docs\\sub\\ \\empty\\"},
        {"remove a missing folder", [](P& p, S, S) { return p.RemoveDirectory(u"\\docs\\no"); }, Result::InvalidDestinationPath, {}, {}, nullptr},
        {"remove in a missing folder", [](P& p, S, S) { return p.RemoveDirectory(u"\\no\\sub"); }, Result::InvalidDestinationPath, {}, {},
         nullptr},
        {"remove the root", [](P& p, S, S) { return p.RemoveDirectory(u"\\"); }, Result::InvalidDestinationPath, {}, {}, nullptr},

        // RemoveFile
        {"remove file", [](P& p, S, S) { return p.RemoveFile(u"\\docs", u"a.txt"); }, 0, {"RemoveFile \\docs\\a.txt"},
         {"RemoveFile \\docs\\a.txt|\\docs|/src/a.txt"}, "\\b.txt \\docs\\ \\docs\\sub\\ \\empty\\"},
        {"remove file from a trailing-backslash folder", [](P& p, S, S) { return p.RemoveFile(u"\\docs\\", u"a.txt"); },
         0, {"RemoveFile \\docs\\a.txt"}, {"RemoveFile \\docs\\a.txt|\\docs|/src/a.txt"},
         "\\b.txt \\docs\\ \\docs\\sub\\ \\empty\\"},
        {"remove file from the root", [](P& p, S, S) { return p.RemoveFile(u"", u"b.txt"); }, 0,
         {"RemoveFile \\b.txt"}, {"RemoveFile \\b.txt||/src/b.txt"},
         "\\docs\\ \\docs\\a.txt \\docs\\sub\\ \\empty\\"},
        {"remove a folder as a file", [](P& p, S, S) { return p.RemoveFile(u"\\docs", u"sub"); }, Result::InvalidFileName, {}, {},
         nullptr},
        {"remove a missing file", [](P& p, S, S) { return p.RemoveFile(u"\\docs", u"zz"); }, Result::InvalidFileName, {}, {}, nullptr},
        // A name matches exactly; without that, the one name it matches ignoring
        // case; a name that matches two only ignoring case matches none.
        {"remove file by a name in another case", [](P& p, S, S) { return p.RemoveFile(u"\\docs", u"A.TXT"); }, 0,
         {"RemoveFile \\docs\\a.txt"}, {"RemoveFile \\docs\\A.TXT|\\docs|/src/a.txt"},
         "\\b.txt \\docs\\ \\docs\\sub\\ \\empty\\"},
        {"remove one of two files that differ in case",
         [](P& p, S, S) {
             // The second file goes straight into the directory, so it leaves no entry in the
             // recorded calls. With both names present, the exact match a.txt is the one removed
             // and A.txt stays.
             p.GetRoot()->FindDirectory(u"docs")->AddChild(u"A.txt", FileSys::NewFile(KString("/src/A.txt"), FSTimes(), 0, 1));
             return p.RemoveFile(u"\\docs", u"a.txt");
         },
         0, {"RemoveFile \\docs\\a.txt"}, {"RemoveFile \\docs\\a.txt|\\docs|/src/a.txt"},
         "\\b.txt \\docs\\ \\docs\\A.txt \\docs\\sub\\ \\empty\\"},
        {"remove by a name that matches two files only ignoring case",
         [](P& p, S, S) {
             // A.TXT equals neither A.txt nor a.txt exactly and equals both ignoring case, so the
             // request is refused. The expected tree is spelled out because the added file makes
             // it differ from kInitialTree.
             p.GetRoot()->FindDirectory(u"docs")->AddChild(u"A.txt", FileSys::NewFile(KString("/src/A.txt"), FSTimes(), 0, 1));
             return p.RemoveFile(u"\\docs", u"A.TXT");
         },
         Result::InvalidFileName, {}, {}, "\\b.txt \\docs\\ \\docs\\A.txt \\docs\\a.txt \\docs\\sub\\ \\empty\\"},
        {"remove a file of a missing folder", [](P& p, S, S) { return p.RemoveFile(u"\\no", u"a.txt"); }, Result::InvalidDestinationPath, {}, {},
         nullptr},

        // RenameFile
        {"rename file", [](P& p, S, S) { return p.RenameFile(u"\\b.txt", u"c.txt  "); }, 0,
         {"MoveFile \\b.txt \\ c.txt"}, {}, "\\c.txt \\docs\\ \\docs\\a.txt \\docs\\sub\\ \\empty\\"},
        {"rename file to its own name", [](P& p, S, S) { return p.RenameFile(u"\\docs\\a.txt", u"a.txt"); }, 0, {},
         {}, nullptr},
        {"rename file in its case", [](P& p, S, S) { return p.RenameFile(u"\\b.txt", u"B.TXT"); }, 0,
         {"MoveFile \\b.txt \\ B.TXT"}, {}, "\\B.TXT \\docs\\ \\docs\\a.txt \\docs\\sub\\ \\empty\\"},
        {"move file", [](P& p, S, S) { return p.RenameFile(u"\\b.txt", u"\\docs\\sub\\b2.txt"); }, 0,
         {"MoveFile \\b.txt \\docs\\sub b2.txt"}, {},
         "\\docs\\ \\docs\\a.txt \\docs\\sub\\ \\docs\\sub\\b2.txt \\empty\\"},
        {"move file to the root", [](P& p, S, S) { return p.RenameFile(u"\\docs\\a.txt", u"\\a.txt"); }, 0,
         {"MoveFile \\docs\\a.txt \\ a.txt"}, {}, "\\a.txt \\b.txt \\docs\\ \\docs\\sub\\ \\empty\\"},
        {"move file onto a taken name", [](P& p, S, S) { return p.RenameFile(u"\\b.txt", u"\\docs\\a.txt"); }, Result::FileExists, {},
         {}, nullptr},
        {"move file beside a name of another case", [](P& p, S, S) { return p.RenameFile(u"\\b.txt", u"\\docs\\A.TXT"); },
         0, {"MoveFile \\b.txt \\docs A.TXT"}, {}, "\\docs\\ \\docs\\A.TXT \\docs\\a.txt \\docs\\sub\\ \\empty\\"},
        {"rename file to nothing", [](P& p, S, S) { return p.RenameFile(u"\\b.txt", u""); }, Result::BadParameter, {}, {}, nullptr},
        {"rename file to a bad name", [](P& p, S, S) { return p.RenameFile(u"\\b.txt", u"a?b"); }, Result::InvalidDestinationPath, {}, {},
         nullptr},
        {"rename file to ..", [](P& p, S, S) { return p.RenameFile(u"\\b.txt", u".."); }, Result::InvalidFileName, {}, {}, nullptr},
        {"rename a missing file", [](P& p, S, S) { return p.RenameFile(u"\\no.txt", u"x"); }, Result::InvalidSourcePath, {}, {}, nullptr},
        {"rename a folder as a file", [](P& p, S, S) { return p.RenameFile(u"\\docs", u"x"); }, Result::InvalidSourcePath, {}, {}, nullptr},
        {"move file to a missing folder", [](P& p, S, S) { return p.RenameFile(u"\\b.txt", u"\\no\\b.txt"); }, Result::InvalidDestinationPath, {},
         {}, nullptr},

        // RenameDirectory
        {"rename folder", [](P& p, S, S) { return p.RenameDirectory(u"\\docs", u"papers"); }, 0,
         {"MoveDirectory \\docs \\ papers"}, {}, "\\b.txt \\empty\\ \\papers\\ \\papers\\a.txt \\papers\\sub\\"},
        {"move folder", [](P& p, S, S) { return p.RenameDirectory(u"\\docs", u"\\empty\\docs"); }, 0,
         {"MoveDirectory \\docs \\empty docs"}, {},
         "\\b.txt \\empty\\ \\empty\\docs\\ \\empty\\docs\\a.txt \\empty\\docs\\sub\\"},
        {"move folder up", [](P& p, S, S) { return p.RenameDirectory(u"\\docs\\sub", u"\\sub"); }, 0,
         {"MoveDirectory \\docs\\sub \\ sub"}, {}, "\\b.txt \\docs\\ \\docs\\a.txt \\empty\\ \\sub\\"},
        {"move folder into itself", [](P& p, S, S) { return p.RenameDirectory(u"\\docs", u"\\docs\\docs"); }, Result::InvalidDestinationPath, {},
         {}, nullptr},
        {"move folder below itself", [](P& p, S, S) { return p.RenameDirectory(u"\\docs", u"\\docs\\sub\\d"); }, Result::InvalidDestinationPath,
         {}, {}, nullptr},
        {"rename a file as a folder", [](P& p, S, S) { return p.RenameDirectory(u"\\b.txt", u"x"); }, Result::InvalidSourcePath, {}, {},
         nullptr},

        // Attributes, times, user values, entries
        {"set attributes", [](P& p, S, S) { return p.SetFileAttributes(u"\\docs\\a.txt", 0x21); }, 0,
         {"SetFileAttributes \\docs\\a.txt 33"}, {}, nullptr},
        {"set attributes of nothing", [](P& p, S, S) { return p.SetFileAttributes(u"\\no", 1); }, Result::InvalidSourcePath, {}, {},
         nullptr},
        {"set times", [](P& p, S, S) { return p.SetFileTimes(u"\\docs", FSTimes(4, 5, 6)); }, 0,
         {"SetFileTimes \\docs"}, {}, nullptr},
        {"set times of nothing", [](P& p, S, S) { return p.SetFileTimes(u"\\docs\\no", FSTimes()); }, Result::InvalidSourcePath, {}, {},
         nullptr},
        {"set user value of nothing", [](P& p, S, S) { return p.SetFileUserParam(u"\\no", 7); }, Result::InvalidSourcePath, {}, {}, nullptr},
        {"entry of nothing", [](P& p, S, S) { FileInfo info; return p.GetFileEntry(u"\\b.txt\\x", info); }, Result::InvalidSourcePath, {},
         {}, nullptr},
    };

    for (const PathCase& c : cases) {
        // Names the case in a failure reported below; the checks are EXPECTs, so the remaining
        // cases still run.
        SCOPED_TRACE(c.what);
        // A new scene for each case keeps one case's changes from reaching the next, so rows can
        // be added, removed or reordered freely.
        Scene fixture;
        EXPECT_EQ(c.operation(fixture.project, fixture.source, fixture.oddSource), c.result);
        // The fixture's own source paths stand in the expected events of this fixture.
        std::vector<std::string> expectedEvents;
        // The loop works on copies because the cases are const. Replacing the first occurrence is
        // enough, as an expected text holds the source path at most once; RemoveFile and CreateDir
        // texts hold none and pass through unchanged.
        for (std::string event : c.events) {
            std::size_t at = event.find(scene.source);
            if (at != std::string::npos)
                event.replace(at, scene.source.size(), fixture.source);
            expectedEvents.push_back(event);
        }
        EXPECT_EQ(fixture.project.calls, c.calls);
        EXPECT_EQ(fixture.events, expectedEvents);
        EXPECT_EQ(Tree(fixture.project), c.tree != nullptr ? c.tree : kInitialTree);
    }
}

TEST_F(PathOperations, UserValueAndFileEntry)
{
    // Set through the exact name and read back below through another case; both reach a.txt, the
    // only match ignoring case.
    ASSERT_EQ(project.SetFileUserParam(u"\\docs\\a.txt", 0xC0FFEE), 0);
    FileInfo info;
    ASSERT_EQ(project.GetFileEntry(u"\\docs\\A.TXT", info), 0);
    // The entry gives the name as stored in the tree, not the spelling asked for.
    EXPECT_STREQ(info.name, "a.txt");
    EXPECT_STREQ(info.sourcePath, "/src/a.txt");
    EXPECT_EQ(+info.userValue, 0xC0FFEEu);
    EXPECT_EQ(+info.size, 20u);
}

TEST_F(PathOperations, FindDirectory)
{
    // The empty path and a lone backslash both stand for the root.
    EXPECT_EQ(project.FindDirectory(u""), project.GetRoot());
    EXPECT_EQ(project.FindDirectory(u"\\"), project.GetRoot());
    // A folder name may differ in case when just one folder fits, so DOCS finds docs. The ASSERT
    // stops the test on null, as the next line calls through the pointer.
    ASSERT_NE(project.FindDirectory(u"\\DOCS\\sub"), nullptr);
    EXPECT_EQ(project.FindDirectory(u"\\DOCS\\sub")->GetName(), u"sub");
    // Null covers three failures: the path ends at a file, passes through a file, or names
    // nothing. A caller cannot tell them apart from the result.
    EXPECT_EQ(project.FindDirectory(u"\\b.txt"), nullptr);
    EXPECT_EQ(project.FindDirectory(u"\\docs\\a.txt\\x"), nullptr);
    EXPECT_EQ(project.FindDirectory(u"\\nowhere"), nullptr);
}

TEST(CountFileSectors, WholeSectorsOfFilesWithASource)
{
    BareProject project(nullptr);
    FileSys::Directory* root = project.GetRoot();
    FSTimes times;
    // The numbers beside the nodes are their sectors: the size divided by 2048, rounded up, but at
    // least 1. An empty file thus takes 1 and 2049 bytes take 2.
    root->AddChild(u"empty", FileSys::NewFile(KString("/s/e"), times, 0, 0));       // 1
    root->AddChild(u"one", FileSys::NewFile(KString("/s/1"), times, 0, 2048));      // 1
    root->AddChild(u"two", FileSys::NewFile(KString("/s/2"), times, 0, 2049));      // 2
    // 1 << 20 bytes would be 512 sectors, but a node with an empty source path counts nothing.
    root->AddChild(u"imported", FileSys::NewFile(KString(""), times, 0, 1 << 20));  // 0
    FileSys::Directory* sub = FileSys::NewDirectory(times, FileSys::kAttrDirectory);
    root->AddChild(u"sub", sub);
    // 5 * 2^30 bytes are 5368709120, beyond 32 bits; divided by 2048 they give 2621440. The ull
    // suffix makes the shift 64-bit, and a size cut to 32 bits would give 524288.
    sub->AddChild(u"big", FileSys::NewFile(KString("/s/b"), times, 0, 5ull << 30));  // 2621440
    sub->AddChild(u"deeper", FileSys::NewDirectory(times, FileSys::kAttrDirectory));
    // From the root: 1 + 1 + 2 + 0 = 4 sectors of its own files plus the 2621440 of sub, so the
    // count descends into subfolders. Started at sub, it leaves out the files beside that folder.
    EXPECT_EQ(Projects::IProject::CountFileSectors(root), 4u + 2621440u);
    EXPECT_EQ(Projects::IProject::CountFileSectors(sub), 2621440u);
}

TEST(IsDotName, OnlyTheTwoDotNames)
{
    EXPECT_TRUE(Projects::IsDotName(u"."));
    EXPECT_TRUE(Projects::IsDotName(u".."));
    // The whole name is compared and nothing is trimmed: a leading blank, a third dot or a dot
    // next to a letter makes an ordinary name, and the empty text is no dot name either.
    for (const char16_t* name : {u"", u"...", u".a", u"a.", u" ."})
        EXPECT_FALSE(Projects::IsDotName(name));
}

}  // namespace
