// Track-at-once writing through the emulated recorder: for every medium an
// ISO image made by xorriso is written by the medium's task; the written disc
// is exported and checked with isoinfo and osirrox against the source tree,
// and the commands the task sent are compared with the medium's sequence
// (write parameters page, reservation, formatting, closing).
#include <gtest/gtest.h>

#include "devices/recorder/SenseCode.h"
#include "engine/cache/DataProjectCacher.h"
#include "engine/items/FileItem.h"
#include "engine/jobs/TaskList.h"
#include "engine/postburn/Rewrite32Task.h"
#include "engine/tests/EngineTestSupport.h"
#include "engine/tests/WriteTestSupport.h"
#include "engine/write/BDTAOTasks.h"
#include "engine/write/CDTAOTask.h"
#include "engine/write/DVDMinusTasks.h"
#include "engine/write/DVDPlusTasks.h"
#include "engine/write/MultiTAOTask.h"
#include "engine/write/WriteTaskFactory.h"
#include "filesystems/image/BurnItemList.h"
#include "filesystems/image/FileSysImage.h"
#include "filesystems/image/FileSysItem2.h"
#include "filesystems/iso9660/ISOSessionLayout.h"
#include "foundation/ByteOrder.h"
#include "foundation/ResultCode.h"
#include "testing/filesystems/ISOTestSupport.h"

using namespace Projects;
using Testing::MediumKind;
using writetest::NoWait;

namespace {

// The task CreateWriteTask makes for the code, with waits that cost no time.
WriteTaskBase* MakeTask(std::uint8_t medium, ICacher* cacher, const WriteParams& params, CallBacks* sink,
                        PostBurnTasks* postBurn = nullptr)
{
    switch (medium) {
    case 2:
    case 3:
        return new NoWait<CDTAOTask>(cacher, params, sink, postBurn);
    case 5:
        return new NoWait<DVDRMinusTask>(cacher, params, sink, postBurn);
    case 6:
        return new NoWait<DVDRAMTask>(cacher, params, sink, postBurn);
    case 7:
    case 9:
        return new NoWait<DVDRWMinusTask>(cacher, params, sink, postBurn);
    case 10:
        return new NoWait<DVDRWPlusTask>(cacher, params, sink, postBurn);
    case 11:
        return new NoWait<DVDRPlusTask>(cacher, params, sink, postBurn);
    case 17:
        return new NoWait<DVDRMinusDLTask>(cacher, params, sink, postBurn);
    case 18:
        return new NoWait<BDRTask>(cacher, params, sink, postBurn);
    case 19:
        return new NoWait<BDRETask>(cacher, params, sink, postBurn);
    default:
        return nullptr;
    }
}

// A source tree and the ISO image xorriso makes of it, shared by the tests.
class SourceImage {
public:
    static SourceImage& Get()
    {
        static SourceImage image;
        return image;
    }
    std::string tree;
    std::string iso;

private:
    SourceImage()
    {
        tree = dir_ / "src";
        iso = dir_ / "source.iso";
        dir_.Write("src/empty.txt", "");
        dir_.Write("src/five.bin", enginetest::Pattern(5000, 1));
        dir_.Write("src/sub/large.bin", enginetest::Pattern(700000, 2));
        dir_.Write("src/sub/deeper/odd.bin", enginetest::Pattern(2049, 3));
        qlntest::RunToolOk({"xorriso", "-as", "mkisofs", "-R", "-J", "-V", "QLNTEST", "-o", iso, tree});
    }
    ScratchDir dir_;
};

struct Outcome {
    int result = -1;
    std::string sequence;
    std::string failedRecorder;  // the task's GetFailedRecorderName
    std::vector<std::vector<std::uint8_t>> pages;
};

// Writes the image with the medium's task at the recorder's next writable
// address; cacheBytes: the ring size.
Outcome WriteImage(writetest::EmulatedRig& rig, const std::string& iso, std::uint8_t medium, WriteParams params,
                   std::uint32_t cacheBytes = 8u << 20, PostBurnTasks* postBurn = nullptr)
{
    enginetest::TestSink sink;
    BurnItemList items;
    auto* item = new writetest::ImageFileItem(iso);
    const std::uint64_t size = item->GetSize();
    items.Append(item);
    std::uint32_t speed = 0;
    rig.device->GetCurrentWriteSpeed(&speed);
    params.writeSpeed = speed;
    TaskList list(false, false, &sink);
    WriteTaskBase* task =
            MakeTask(medium, CreateDataProjectCacher(cacheBytes, size, &items, &sink), params, &sink, postBurn);
    EXPECT_NE(task, nullptr);
    list.AddTask(task);
    rig.recorder->ClearLog();
    Outcome outcome;
    outcome.result = task->Run(rig.device.get());
    outcome.failedRecorder = task->GetFailedRecorderName().ToUtf8();
    outcome.sequence = writetest::Join(writetest::WriteSequence(rig.recorder->GetLog()));
    outcome.pages = rig.device->Pages();
    return outcome;
}

// The exported disc holds the source tree (isoinfo reads the volume, osirrox
// extracts a tree equal to the source).
void ExpectDiscHoldsSource(writetest::EmulatedRig& rig, const std::string& tree)
{
    ScratchDir out;
    const std::string exported = out / "disc.iso";
    std::string error;
    ASSERT_TRUE(Testing::MediumImage::ExportIso(rig.Medium(), exported, &error)) << error;
    const std::string info = qlntest::RunTool({"isoinfo", "-d", "-i", exported}).out;
    EXPECT_NE(info.find("Volume id: QLNTEST"), std::string::npos) << info;
    const qlntest::ToolRun extracted = qlntest::ExtractIso(exported, out / "x");
    ASSERT_EQ(extracted.status, 0) << extracted.Output();
    const qlntest::ToolRun diff = qlntest::DiffTrees(tree, out / "x");
    EXPECT_EQ(diff.status, 0) << diff.Output();
}

struct MediumCase {
    MediumKind kind;
    std::uint8_t code;
    bool finalize;
    const char* sequence;  // WriteSequence of the task
    std::uint8_t page[4];  // bytes 2-5 of the task's write parameters page
};

// The sequences: the task's page; a reservation where the data goes into a
// track of its size; formatting where the medium needs it (the formatter sends
// its own page first, except for DVD-RW); the writes; the flush; the closing
// the medium kind needs (DVD±R and DVD+RW set their page again first); the
// neutral page of the finish, the flush and neutral page of the clean-up.
// Pages: BUFE (bit 6) as asked; DVD-R DL multisession on a recorder with
// layer-jump recording uses write type 4.
const MediumCase kMedia[] = {
        {MediumKind::CdR, 2, false, "PAGE WRITE SYNC CLOSE2 PAGE SYNC PAGE", {0x41, 0xC4, 8, 0}},
        {MediumKind::CdRw, 3, true, "PAGE WRITE SYNC CLOSE2 PAGE SYNC PAGE", {0x41, 0x04, 8, 0}},
        {MediumKind::DvdR, 5, true, "PAGE RESERVE WRITE SYNC PAGE PAGE SYNC PAGE", {0x42, 0x05, 8, 16}},
        {MediumKind::DvdR, 5, false, "PAGE WRITE SYNC PAGE CLOSE1 CLOSE2 PAGE SYNC PAGE", {0x40, 0xE5, 8, 16}},
        {MediumKind::DvdRDualLayer,
         17,
         false,
         "PAGE WRITE SYNC PAGE CLOSE1 CLOSE2 PAGE SYNC PAGE",
         {0x44, 0xE5, 8, 16}},
        {MediumKind::DvdRwSequential, 9, true, "PAGE RESERVE WRITE SYNC PAGE PAGE SYNC PAGE", {0x42, 0x05, 8, 16}},
        {MediumKind::DvdRwSequential, 9, false, "FORMAT PAGE WRITE SYNC PAGE CLOSE2 PAGE SYNC PAGE", {0, 0, 0, 0}},
        {MediumKind::DvdRwRestricted, 7, true, "FORMAT PAGE WRITE SYNC PAGE CLOSE2 PAGE SYNC PAGE", {0, 0, 0, 0}},
        {MediumKind::DvdRwRestricted, 7, false, "FORMAT PAGE WRITE SYNC PAGE CLOSE2 PAGE SYNC PAGE", {0, 0, 0, 0}},
        {MediumKind::DvdPlusR, 11, false, "PAGE WRITE SYNC PAGE CLOSE1 CLOSE2 PAGE SYNC PAGE", {0x02, 0xC4, 8, 0}},
        {MediumKind::DvdPlusR, 11, true, "PAGE WRITE SYNC PAGE CLOSE1 CLOSE5 PAGE SYNC PAGE", {0x02, 0x04, 8, 0}},
        {MediumKind::DvdPlusRw, 10, true, "PAGE PAGE FORMAT WRITE SYNC PAGE CLOSE2 PAGE SYNC PAGE", {0x02, 0x04, 8, 0}},
        {MediumKind::DvdRam, 6, true, "PAGE WRITE SYNC PAGE SYNC PAGE", {0x60, 0x25, 8, 16}},
        {MediumKind::BdR, 18, true, "PAGE WRITE12 SYNC CLOSE6 PAGE SYNC PAGE", {0, 0, 0, 0}},
        {MediumKind::BdR, 18, false, "PAGE WRITE12 SYNC CLOSE2 PAGE SYNC PAGE", {0, 0, 0, 0}},
        {MediumKind::BdRe, 19, true, "PAGE FORMAT PAGE WRITE SYNC PAGE SYNC PAGE", {0, 0, 0, 0}},
};

}  // namespace

TEST(TAOTaskTest, EveryMediumWritesTheImageReadableByPeers)
{
    QLN_REQUIRE_TOOLS("xorriso", "isoinfo", "osirrox", "cmp");
    const SourceImage& source = SourceImage::Get();
    for (const MediumCase& c : kMedia) {
        SCOPED_TRACE(std::string(MediumType(c.code).GetName().ToUtf8()) + (c.finalize ? " finalize" : " multisession"));
        writetest::EmulatedRig rig(c.kind);
        WriteParams params;
        params.finalize = c.finalize;
        params.underrunProtection = true;
        const Outcome outcome = WriteImage(rig, source.iso, c.code, params);
        EXPECT_EQ(outcome.result, 0);
        EXPECT_EQ(outcome.sequence, c.sequence);
        ASSERT_FALSE(outcome.pages.empty());
        if (c.page[2] != 0) {
            const std::vector<std::uint8_t>& page = outcome.pages.front();
            EXPECT_EQ(page[2] & 0x7F, c.page[0]);
            EXPECT_EQ(page[3], c.page[1]);
            EXPECT_EQ(page[4], c.page[2]);
            EXPECT_EQ(page[5], c.page[3]);
        }
        ExpectDiscHoldsSource(rig, source.tree);
    }
}

namespace {

bool HasWrites(const std::string& sequence) { return sequence.find("WRITE") != std::string::npos; }

}  // namespace

// A test write sends the data with the test-write bit where the medium and
// recorder have test writing (nothing is recorded, nothing is closed) and is
// refused with Result::NotSupported (143) before anything changes where they
// have none.
TEST(TAOTaskTest, TestWriteSimulatesWithRealDataOrIsRefused)
{
    QLN_REQUIRE_TOOLS("xorriso", "isoinfo", "osirrox", "cmp");
    const SourceImage& source = SourceImage::Get();
    struct Case {
        MediumKind kind;
        std::uint8_t code;
        bool driveTestWrite;
        bool finalize;
        int result;
    };
    const Case cases[] = {
            {MediumKind::CdR, 2, true, false, 0},
            {MediumKind::CdRw, 3, true, true, 0},
            {MediumKind::DvdR, 5, true, false, 0},
            {MediumKind::DvdRwSequential, 9, true, true, 0},
            {MediumKind::CdR, 2, false, false, Result::NotSupported},
            {MediumKind::DvdPlusR, 11, true, false, Result::NotSupported},
            {MediumKind::DvdPlusRw, 10, true, true, Result::NotSupported},
            {MediumKind::DvdRam, 6, true, true, Result::NotSupported},
            {MediumKind::BdR, 18, true, true, Result::NotSupported},
            {MediumKind::BdRe, 19, true, true, Result::NotSupported},
            {MediumKind::DvdRwRestricted, 7, true, true, Result::NotSupported},
            // Multisession on DVD-RW needs restricted overwrite, which has no test writing.
            {MediumKind::DvdRwSequential, 9, true, false, Result::NotSupported},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(MediumType(c.code).GetName().ToUtf8() + (c.driveTestWrite ? "" : " without test writing"));
        Testing::DriveModel model = Testing::QuickDrive();
        model.testWrite = c.driveTestWrite;
        writetest::EmulatedRig rig(c.kind, 0, model);
        const Testing::DiscStatus status = rig.Medium().GetDiscStatus();
        WriteParams params;
        params.testWrite = true;
        params.finalize = c.finalize;
        const Outcome outcome = WriteImage(rig, source.iso, c.code, params);
        EXPECT_EQ(outcome.result, c.result);
        EXPECT_EQ(rig.Medium().GetDiscStatus(), status);
        EXPECT_EQ(rig.Medium().GetRecordedEnd(), 0);
        for (const char* change : {"CLOSE", "FORMAT", "RESERVE"})
            EXPECT_EQ(outcome.sequence.find(change), std::string::npos) << outcome.sequence;
        if (c.result == 0) {
            EXPECT_TRUE(HasWrites(outcome.sequence)) << outcome.sequence;
            ASSERT_FALSE(outcome.pages.empty());
            EXPECT_NE(outcome.pages.front()[2] & 0x10, 0);
        } else {
            EXPECT_FALSE(HasWrites(outcome.sequence)) << outcome.sequence;
        }
    }
}

TEST(TAOTaskTest, SecondSessionOnDvdRClosesItsOwnTrack)
{
    QLN_REQUIRE_TOOLS("xorriso", "isoinfo", "osirrox", "cmp");
    const SourceImage& source = SourceImage::Get();
    writetest::EmulatedRig rig(MediumKind::DvdR);
    WriteParams params;
    ASSERT_EQ(WriteImage(rig, source.iso, 5, params).result, 0);
    const std::int32_t next = rig.Medium().GetInvisibleTrack()->nextWritable;
    EXPECT_GT(next, 0);
    rig.recorder->ClearLog();
    const Outcome second = WriteImage(rig, source.iso, 5, params);
    EXPECT_EQ(second.result, 0);
    bool sawWrite = false;
    bool sawTrackClose = false;
    for (const Testing::LoggedCommand& c : rig.recorder->GetLog()) {
        if (c.cdb[0] == 0x2A && !sawWrite) {
            sawWrite = true;
            EXPECT_EQ(c.Lba(), static_cast<std::uint32_t>(next));
        }
        if (c.cdb[0] == 0x5B && (c.cdb[2] & 7) == 1) {
            sawTrackClose = true;
            EXPECT_EQ(LoadBE16(&c.cdb[4]), 2);  // track 2
        }
    }
    EXPECT_TRUE(sawWrite && sawTrackClose);
    EXPECT_EQ(rig.Medium().GetSessions().size(), 3u);  // two closed, one empty
}

TEST(TAOTaskTest, FactoryPicksTheTaskByMedium)
{
    struct Spy : ICacher {
        explicit Spy(bool* deleted) : deleted_(deleted) {}
        ~Spy() override { *deleted_ = true; }
        bool Start(std::int32_t) override { return true; }
        void Stop() override {}
        std::uint64_t GetTotalSize() override { return 0; }
        float GetFillRatio() override { return 0; }
        CacheBlock GetBlock() override { return {}; }
        void ReleaseBlock(const CacheBlock&) override {}
        void SetSleep(std::int32_t) override {}
        bool IsFinished() override { return true; }
        bool HasError() override { return false; }
        bool* deleted_;
    };
    struct PostSpy : IPostBurnTask {
        explicit PostSpy(bool* deleted) : deleted_(deleted) {}
        ~PostSpy() override { *deleted_ = true; }
        bool Run(DrvLib::MMDevice*) override { return true; }
        bool* deleted_;
    };
    auto is = [](ITask* task, auto* type) {
        using T = std::remove_pointer_t<decltype(type)>;
        const bool match = dynamic_cast<T*>(task) != nullptr && typeid(*task) == typeid(T);
        delete task;
        return match;
    };
    WriteParams params;
    EXPECT_TRUE(is(CreateWriteTask(2, nullptr, params, nullptr, nullptr), (CDTAOTask*)nullptr));
    EXPECT_TRUE(is(CreateWriteTask(3, nullptr, params, nullptr, nullptr), (CDTAOTask*)nullptr));
    EXPECT_TRUE(is(CreateWriteTask(5, nullptr, params, nullptr, nullptr), (DVDRMinusTask*)nullptr));
    EXPECT_TRUE(is(CreateWriteTask(6, nullptr, params, nullptr, nullptr), (DVDRAMTask*)nullptr));
    EXPECT_TRUE(is(CreateWriteTask(7, nullptr, params, nullptr, nullptr), (DVDRWMinusTask*)nullptr));
    EXPECT_TRUE(is(CreateWriteTask(9, nullptr, params, nullptr, nullptr), (DVDRWMinusTask*)nullptr));
    EXPECT_TRUE(is(CreateWriteTask(10, nullptr, params, nullptr, nullptr), (DVDRWPlusTask*)nullptr));
    EXPECT_TRUE(is(CreateWriteTask(16, nullptr, params, nullptr, nullptr), (DVDRWPlusTask*)nullptr));
    EXPECT_TRUE(is(CreateWriteTask(11, nullptr, params, nullptr, nullptr), (DVDRPlusTask*)nullptr));
    EXPECT_TRUE(is(CreateWriteTask(15, nullptr, params, nullptr, nullptr), (DVDRPlusTask*)nullptr));
    EXPECT_TRUE(is(CreateWriteTask(17, nullptr, params, nullptr, nullptr), (DVDRMinusDLTask*)nullptr));
    EXPECT_TRUE(is(CreateWriteTask(18, nullptr, params, nullptr, nullptr), (BDRTask*)nullptr));
    EXPECT_TRUE(is(CreateWriteTask(19, nullptr, params, nullptr, nullptr), (BDRETask*)nullptr));

    for (std::uint8_t code : {0, 1, 4, 8, 20, 21, 22, 27}) {
        bool cacherDeleted = false;
        bool postDeleted = false;
        auto* post = new PostBurnTasks;
        post->Add(new PostSpy(&postDeleted));
        EXPECT_EQ(CreateWriteTask(code, new Spy(&cacherDeleted), params, nullptr, post), nullptr);
        EXPECT_TRUE(cacherDeleted && postDeleted) << int(code);
    }
    bool postDeleted = false;
    auto* post = new PostBurnTasks;
    post->Add(new PostSpy(&postDeleted));
    delete CreateWriteTask(2, nullptr, params, nullptr, post);  // a CD task runs no post-burn steps
    EXPECT_TRUE(postDeleted);
}

TEST(TAOTaskTest, ClosingEstimateAndDrivePollInterval)
{
    struct Estimate {
        std::uint8_t medium;
        std::uint64_t size;
        bool first;
        std::uint32_t speed;
        int seconds;
    };
    const Estimate estimates[] = {
            {2, 0, true, 4234, 14},
            {2, 0, false, 4234, 7},
            {5, 100ull << 20, true, 5540, 203},
            {9, 8ull << 30, true, 1385, 90},
            {11, 1u << 20, true, 5540, 0},
            {18, 0, true, 4495, 10},
            {2, 0, true, 0, 0},
            {5, 100ull << 20, true, 0, 0},
    };
    for (const Estimate& e : estimates)
        EXPECT_EQ(TAOTask::EstimateCloseSeconds(MediumType(e.medium), e.size, e.first, e.speed), e.seconds)
                << int(e.medium) << " " << e.speed;

    const std::pair<std::uint32_t, int> polls[] = {{1385, 5},  {1197, 40}, {1198, 5},   {2400, 40},
                                                   {2403, 14}, {2770, 14}, {3324, 14},  {5540, 27},
                                                   {6497, 27}, {6498, 40}, {11080, 40}, {0, 40}};
    for (const auto& [speed, interval] : polls)
        EXPECT_EQ(TAOTask::DVDBufferPollInterval(speed), interval) << speed;
}

// A DVD+RW that refuses a packet for its format (30/05) is formatted again and
// the packet retried without counting it.
TEST(TAOTaskTest, DvdPlusRwRefusingAPacketForItsFormatIsFormattedAgain)
{
    QLN_REQUIRE_TOOLS("xorriso", "isoinfo", "osirrox", "cmp");
    const SourceImage& source = SourceImage::Get();
    writetest::EmulatedRig rig(MediumKind::DvdPlusRw);
    Testing::Fault fault;
    fault.opcode = 0x2A;
    fault.sense = Testing::SenseCode{0x05, 0x30, 0x05};
    fault.skip = 2;
    fault.count = 1;
    rig.recorder->InjectFault(fault);
    WriteParams params;
    params.finalize = true;
    const Outcome outcome = WriteImage(rig, source.iso, 10, params);
    EXPECT_EQ(outcome.result, 0);
    EXPECT_EQ(outcome.sequence, "PAGE PAGE FORMAT WRITE PAGE FORMAT PAGE WRITE SYNC PAGE CLOSE2 PAGE SYNC PAGE");
    ExpectDiscHoldsSource(rig, source.tree);
}

// A recorder that refuses to write its cache out, or to close what was
// written, ends the job with its error and is named as the one that failed;
// the medium is not closed over data that may be missing.
TEST(TAOTaskTest, ARefusedFlushOrClosingEndsTheJobWithTheRecordersError)
{
    const SourceImage& source = SourceImage::Get();
    struct Case {
        const char* name;
        MediumKind kind;
        std::uint8_t code;
        std::uint8_t opcode;  // the refused command
        int skip;             // matching commands let through first
        const char* sequence;
    };
    const Case cases[] = {
            {"CD flush", MediumKind::CdR, MediumType::kCDR, 0x35, 0, "PAGE WRITE PAGE PAGE"},
            {"DVD+R flush", MediumKind::DvdPlusR, MediumType::kDVDPlusR, 0x35, 0, "PAGE WRITE PAGE PAGE"},
            {"CD clean-up flush", MediumKind::CdR, MediumType::kCDR, 0x35, 1, "PAGE WRITE SYNC CLOSE2 PAGE PAGE"},
            {"CD session closing", MediumKind::CdR, MediumType::kCDR, 0x5B, 0, "PAGE WRITE SYNC PAGE SYNC PAGE"},
            {"DVD+R track closing", MediumKind::DvdPlusR, MediumType::kDVDPlusR, 0x5B, 0,
             "PAGE WRITE SYNC PAGE PAGE SYNC PAGE"},
            {"BD-R session closing", MediumKind::BdR, MediumType::kBDR, 0x5B, 0, "PAGE WRITE12 SYNC PAGE SYNC PAGE"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writetest::EmulatedRig rig(c.kind);
        Testing::Fault fault;
        fault.opcode = c.opcode;
        fault.sense = Testing::SenseCode{0x03, 0x0C, 0x00};  // write error
        fault.skip = c.skip;
        fault.count = c.skip == 0 ? -1 : 1;
        rig.recorder->InjectFault(fault);
        WriteParams params;
        params.finalize = true;
        const Outcome outcome = WriteImage(rig, source.iso, c.code, params);
        EXPECT_EQ(outcome.result, Result::SenseWriteError);
        EXPECT_EQ(outcome.sequence, c.sequence);
        EXPECT_EQ(outcome.failedRecorder, rig.device->GetName().ToUtf8());
        EXPECT_FALSE(outcome.failedRecorder.empty());
    }
}

// The library's own ISO 9660 session (the builder's sector image and one item
// per file, laid out as a project does) written track at once: the disc holds
// exactly the image that the sector image gives as a file.
TEST(TAOTaskTest, LibraryIsoSessionIsWrittenReadableByPeers)
{
    QLN_REQUIRE_TOOLS("xorriso", "isoinfo", "osirrox", "cmp");
    const SourceImage& source = SourceImage::Get();
    for (const auto& [kind, code] : {std::pair{MediumKind::DvdPlusR, 11}, std::pair{MediumKind::BdR, 18}}) {
        SCOPED_TRACE(code);
        enginetest::TestSink sink;
        std::unique_ptr<FileSys::DirectoryImpl> root(FileSys::NewDirectory(FSTimes::Now(), 0));
        isotest::AddFolder(root.get(), source.tree);
        FileSys::ISOLib::ISOImageParams iso;
        iso.volumeLabel = KString("QLNTEST");
        iso.joliet = 1;
        iso.rockRidge = 1;
        FileSysImage image;
        // The reference image is made from the files themselves; the burn
        // reads them through the engine's file items, which must fill what
        // the layout gave each file (one sector for the empty one).
        std::vector<FileSys::File*> files;
        FileSys::ISOLib::LayOutISOSession(root.get(), iso, 0, image, [&files](FileSys::File& file) {
            files.push_back(&file);
            return isotest::MakeLocalFileItem(file);
        });
        ScratchDir dir;
        ASSERT_TRUE(isotest::WriteImageFile(image, dir / "reference.iso"));
        BurnItemList items;
        items.Append(CreateFileSysItem2(&image, 0, image.HeadSectorCount()));
        for (FileSys::File* file : files)
            items.Append(CreateFileItem(file, &sink));
        if (image.TailSectorCount() != 0)
            items.Append(
                    CreateFileSysItem2(&image, static_cast<std::int32_t>(image.GetEnd()), image.TailSectorCount()));

        writetest::EmulatedRig rig(kind);
        WriteParams params;
        params.finalize = true;
        rig.device->GetCurrentWriteSpeed(&params.writeSpeed);
        TaskList list(false, false, &sink);
        WriteTaskBase* task =
                MakeTask(static_cast<std::uint8_t>(code),
                         CreateDataProjectCacher(8u << 20, items.TotalSectors() * 2048, &items, &sink), params, &sink);
        list.AddTask(task);
        EXPECT_EQ(task->Run(rig.device.get()), 0);
        ASSERT_TRUE(Testing::MediumImage::ExportIso(rig.Medium(), dir / "disc.iso"));
        qlntest::RunToolOk(
                {"cmp", "-n", std::to_string(items.TotalSectors() * 2048), dir / "disc.iso", dir / "reference.iso"});
        ExpectDiscHoldsSource(rig, source.tree);
    }
}
