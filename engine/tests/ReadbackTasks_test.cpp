// The read-back tasks on their own: a file import refuses names of a tree
// that would leave the target folder, however the tree was made; the files
// of one import read through its one ring each arrive whole, and the first
// that cannot be read stops the import at that file; an import aborted at
// the exit removes the files and folders it made, and only those; an aborted
// image creation removes the image it began and nothing else; a WAVE file's
// header holds its sizes; a task that the read recorder fails names it.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <set>

#include "devices/cd/WaveFileWriter.h"
#include "engine/audio/AudioTrackPlayTask.h"
#include "engine/items/CachedAttr.h"
#include "engine/readback/ImageCreateTask.h"
#include "engine/readback/ImportFileTask.h"
#include "engine/readback/SaveTrackTask.h"
#include "engine/readback/VerifyFileTask.h"
#include "engine/tests/WriteTestSupport.h"
#include "filesystems/tree/FileTree.h"
#include "filesystems/tree/PartialFileAttr.h"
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

// An aborted image creation removes the image it began, and only what it
// made: a cue sheet or an image that was there before stays as it was.
TEST(ReadbackTasksTest, AnAbortedImageRemovesOnlyWhatItMade)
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
    EXPECT_EQ(ScratchDir::ReadAll(scratch.Path("image.cue")), "stale");
    EXPECT_FALSE(std::filesystem::exists(image + ".verificate.txt"));

    // The image it was to make is there already: refused, and kept.
    std::strcpy(record.ImagePath, source.c_str());
    ImageCreateTask over(record, nullptr, kCreateImageBit);
    over.Abort();
    EXPECT_EQ(Result::FileExists, over.Run(rig.device.get()));
    EXPECT_EQ(std::filesystem::file_size(source), 2048u * 64);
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

// A file of the project's own tree is copied from what the project burns:
// its source, the range of it the node stands for, or the data it holds in
// memory, whatever disc the recorder holds or without one; a file taken over
// from a disc is read from the disc only when the recorder holds that disc.
TEST(ReadbackTasksTest, AnImportOfTheProjectsTreeCopiesItsSources)
{
    ScratchDir scratch;
    const std::string whole = qlntest::PatternBytes(70000, 4);
    const std::string source = scratch.Write("whole.bin", whole);
    const std::string target = scratch.Path("target");
    std::filesystem::create_directories(target);
    std::shared_ptr<FileSys::Directory> root(FileSys::NewDirectory(FSTimes::Now(), FileSys::kAttrDirectory));
    root->AddChild(KString("whole.bin"), FileSys::NewFile(KString(source.c_str()), FSTimes::Now(), 0, whole.size()));
    FileSys::File* part = FileSys::NewFile(KString(source.c_str()), FSTimes::Now(), 0, 5000);
    part->SetAttribute(FileSys::AttrKeys::PartialFileAttr, new FileSys::PartialFileAttr(3000));
    root->AddChild(KString("part.bin"), part);
    FileSys::File* cached = FileSys::NewFile(KString(), FSTimes::Now(), 0, 4);
    cached->SetAttribute(FileSys::CachedAttr::Key(), new FileSys::CachedAttr({'I', 'N', 'F', 'O'}));
    root->AddChild(KString("INFO.VCD"), cached);
    root->AddChild(KString("taken.bin"), FileSys::NewFile(KString(), FSTimes::Now(), 0, 4096));

    writetest::EmulatedRig rig(Testing::MediumKind::DvdRom);
    rig.recorder->RemoveMedium();
    auto import = [&](const char* path, bool discHoldsTree) {
        ImportFileRecord record{root, KString(path), KString(target.c_str())};
        record.projectTree = true;
        record.discHoldsTree = discHoldsTree;
        return ImportFileTask(record, nullptr).Run(rig.device.get());
    };
    EXPECT_EQ(0, import("\\whole.bin", false));
    EXPECT_EQ(ScratchDir::ReadAll(target + "/whole.bin"), whole);
    EXPECT_EQ(0, import("\\part.bin", false));
    EXPECT_EQ(ScratchDir::ReadAll(target + "/part.bin"), whole.substr(3000, 5000));
    EXPECT_EQ(0, import("\\INFO.VCD", false));
    EXPECT_EQ(ScratchDir::ReadAll(target + "/INFO.VCD"), "INFO");
    // Taken over from a disc the recorder does not hold; then from it.
    EXPECT_EQ(Result::NotAllowed, import("\\taken.bin", false));
    EXPECT_FALSE(std::filesystem::exists(target + "/taken.bin"));
    EXPECT_EQ(Result::NoMedium, import("\\taken.bin", true));
    rig.recorder->InsertMedium(qlntest::MakeClosedMedium(std::vector<std::uint8_t>(2048 * 300, 0x33),
                                                         Testing::MediumKind::DvdRom, {0}, {}));
    std::filesystem::remove(target + "/taken.bin");
    EXPECT_EQ(0, import("\\taken.bin", true));
    EXPECT_EQ(ScratchDir::ReadAll(target + "/taken.bin"), std::string(4096, '\x33'));
    // A source gone since it was added fails the file.
    std::filesystem::remove(source);
    std::filesystem::remove(target + "/whole.bin");
    EXPECT_EQ(Result::GeneralError, import("\\whole.bin", false));
}

// One import reads every disc file of its tree through one ring, ahead of
// the files it writes: each file gets exactly its own bytes, also between
// files copied from their sources and empty ones; an unreadable sector stops
// the import at its file, at the recorder, and no later file is begun.
TEST(ReadbackTasksTest, TheFilesOfOneImportShareOneRingAndKeepTheirBytes)
{
    ScratchDir scratch;
    const std::string disc = qlntest::PatternBytes(2048 * 300, 9);
    const std::string whole = qlntest::PatternBytes(70000, 4);
    const std::string source = scratch.Write("whole.bin", whole);
    const struct {
        const char* name;
        std::uint32_t sector;  // on the disc; none: from the source
        std::uint64_t size;
    } files[] = {{"a.bin", 10, 70000}, {"a-empty", 0, 0},      {"source.bin", UINT32_MAX, whole.size()},
                 {"b.bin", 3, 5000},   {"c.bin", 200, 131072}, {"d.bin", 50, 1}};
    std::shared_ptr<FileSys::Directory> root(FileSys::NewDirectory(FSTimes::Now(), FileSys::kAttrDirectory));
    FileSys::Directory* sub = FileSys::NewDirectory(FSTimes::Now(), FileSys::kAttrDirectory);
    root->AddChild(KString("b-sub"), sub);
    for (const auto& f : files) {
        const bool fromSource = f.sector == UINT32_MAX;
        FileSys::File* file = FileSys::NewFile(KString(fromSource ? source.c_str() : ""), FSTimes::Now(), 0, f.size);
        if (!fromSource)
            file->SetLocation(f.sector);
        (f.sector % 2 == 0 ? *root : *sub).AddChild(KString(f.name), file);
    }
    for (const bool unreadable : {false, true}) {
        SCOPED_TRACE(unreadable ? "sector 201 unreadable" : "every sector readable");
        writetest::EmulatedRig rig(Testing::MediumKind::DvdRom);
        rig.recorder->InsertMedium(qlntest::MakeClosedMedium(
                std::vector<std::uint8_t>(disc.begin(), disc.end()), Testing::MediumKind::DvdRom, {0},
                unreadable ? std::set<std::int32_t>{201} : std::set<std::int32_t>{}));
        const std::string target = scratch.Path(unreadable ? "short" : "all");
        std::filesystem::create_directories(target);
        ImportFileRecord record{root, KString(""), KString(target.c_str())};
        record.projectTree = true;
        record.discHoldsTree = true;
        ImportFileTask task(record, nullptr);
        EXPECT_EQ(unreadable ? static_cast<int>(Result::GeneralError) : 0, task.Run(rig.device.get()));
        EXPECT_EQ(unreadable ? rig.device->GetName().ToUtf8() : std::string(), task.GetFailedRecorderName().ToUtf8());
        for (const auto& f : files) {
            SCOPED_TRACE(f.name);
            const std::string path = target + (f.sector % 2 == 0 ? "/" : "/b-sub/") + f.name;
            const std::string expected =
                    f.sector == UINT32_MAX ? whole : disc.substr(std::size_t{f.sector} * 2048, f.size);
            if (unreadable && f.sector == 200)
                EXPECT_LT(ScratchDir::ReadAll(path).size(), f.size);
            else if (unreadable && f.sector == 50)
                EXPECT_FALSE(std::filesystem::exists(path));  // after the failed file
            else
                EXPECT_TRUE(ScratchDir::ReadAll(path) == expected);
        }
    }
}

// The files under folder, each with its path below it ("sub/a.bin"), folders
// ending in '/'.
std::set<std::string> Listing(const std::string& folder)
{
    std::set<std::string> listed;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        const std::string path = std::filesystem::relative(entry.path(), folder).string();
        listed.insert(entry.is_directory() ? path + "/" : path);
    }
    return listed;
}

// An import aborted while it copies its last file, a disc file read after
// files and folders it made from the project's sources: an abort keeps all
// it wrote; an abort at the exit (discarding) removes every file and folder
// the import made, last first, and only those: a folder that was there
// before stays with the host's file in it, and a file the host put in a
// folder the import made keeps that folder too.
TEST(ReadbackTasksTest, AnImportAbortedAtTheExitRemovesTheFilesAndFoldersItMade)
{
    ScratchDir scratch;
    const std::string bytes = qlntest::PatternBytes(70000, 4);
    const std::string source = scratch.Write("source.bin", bytes);
    const auto fromSource = [&] { return FileSys::NewFile(KString(source.c_str()), FSTimes::Now(), 0, bytes.size()); };
    const auto folder = [] { return FileSys::NewDirectory(FSTimes::Now(), FileSys::kAttrDirectory); };
    std::shared_ptr<FileSys::Directory> root(folder());
    root->AddChild(KString("1-first.bin"), fromSource());
    FileSys::Directory* sub = folder();
    root->AddChild(KString("2-sub"), sub);
    sub->AddChild(KString("a.bin"), fromSource());
    FileSys::Directory* deeper = folder();
    sub->AddChild(KString("deeper"), deeper);
    deeper->AddChild(KString("b.bin"), fromSource());
    deeper->AddChild(KString("empty"), FileSys::NewFile(KString(), FSTimes::Now(), 0, 0));
    FileSys::Directory* kept = folder();
    root->AddChild(KString("3-kept"), kept);
    kept->AddChild(KString("c.bin"), fromSource());
    FileSys::File* big = FileSys::NewFile(KString(), FSTimes::Now(), 0, 2048 * 1000);
    big->SetLocation(0);
    root->AddChild(KString("4-big.bin"), big);
    const std::set<std::string> all = {
            "1-first.bin",        "2-sub/",  "2-sub/a.bin",  "2-sub/deeper/",   "2-sub/deeper/b.bin",
            "2-sub/deeper/empty", "3-kept/", "3-kept/c.bin", "3-kept/host.txt", "4-big.bin"};
    const struct {
        const char* name;
        void (ITask::*abort)();
        bool hostFileInSub;  // the host puts a file into 2-sub meanwhile
        std::set<std::string> left;
    } cases[] = {
            {"abort", &ITask::Abort, false, all},
            {"abort at the exit", &ITask::AbortDiscarding, false, {"3-kept/", "3-kept/host.txt"}},
            {"abort at the exit, a host file in a folder made",
             &ITask::AbortDiscarding,
             true,
             {"2-sub/", "2-sub/host.txt", "3-kept/", "3-kept/host.txt"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string target = scratch.Path(std::string("target-") + std::to_string(&c - cases));
        std::filesystem::create_directories(target + "/3-kept");
        qlntest::WriteFile(target + "/3-kept/host.txt", std::string("the host's"));
        ImportFileRecord record{root, KString(""), KString(target.c_str())};
        record.projectTree = true;
        record.discHoldsTree = true;
        ImportFileTask task(record, nullptr);
        writetest::EmulatedRig rig(Testing::MediumKind::DvdRom);
        rig.recorder->InsertMedium(qlntest::MakeClosedMedium(std::vector<std::uint8_t>(2048 * 1100, 0x33),
                                                             Testing::MediumKind::DvdRom, {0}, {}));
        // The disc is read from the last file on: every other file and
        // folder is made by then.
        int reads = 0;
        rig.recorder->SetReadHook([&] {
            if (++reads != 3)
                return;
            if (c.hostFileInSub)
                qlntest::WriteFile(target + "/2-sub/host.txt", std::string("the host's"));
            (task.*c.abort)();
        });
        EXPECT_EQ(Result::AbortedByUser, task.Run(rig.device.get()));
        EXPECT_EQ(c.left, Listing(target));
    }
}

}  // namespace
