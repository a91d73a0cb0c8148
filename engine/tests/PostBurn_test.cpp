// Post-burn steps on overwritable media through the emulated recorder: a
// second ISO 9660 session (made by xorriso for its start address) becomes
// the one readers see once its first 32 sectors are copied to the disc's
// start; the UDF anchor goes to the places readers look for it, checked with
// udfinfo and an independent CRC; reads that fail are never written back.
#include <gtest/gtest.h>

#include "devices/media/WriteParameters.h"
#include "engine/cache/DataProjectCacher.h"
#include "engine/jobs/TaskList.h"
#include "engine/postburn/PostBurnTasks.h"
#include "engine/postburn/Rewrite32Task.h"
#include "engine/postburn/WriteAVDPs.h"
#include "engine/tests/EngineTestSupport.h"
#include "engine/tests/WriteTestSupport.h"
#include "engine/write/BDTAOTasks.h"
#include "engine/write/DVDMinusTasks.h"
#include "engine/write/DVDPlusTasks.h"
#include "filesystems/image/BurnItemList.h"
#include "filesystems/image/FileSysImage.h"

using namespace Projects;
using Testing::MediumKind;
using writetest::NoWait;

namespace {

// Burns one image file through the real write task and hands back that task's own result code,
// with 0 for success. The item, the task and the post-burn list are passed on as raw pointers and
// are not deleted here, so a caller must not use postBurn again after the call.
template <class Task>
int WriteImageAt(writetest::EmulatedRig& rig, const std::string& iso, std::int32_t start, PostBurnTasks* postBurn)
{
    enginetest::TestSink sink;
    BurnItemList items;
    auto* item = new writetest::ImageFileItem(iso);
    const std::uint64_t size = item->GetSize();
    items.Append(item);
    WriteParams params;
    // The second session passes -1 here instead of a sector number, which leaves it to the write
    // task to find the address.
    params.startAddress = start;
    rig.device->GetCurrentWriteSpeed(&params.writeSpeed);
    // The list is declared after the sink and the items, so it is destroyed before them; the
    // task's cacher holds pointers to both. The list itself is not run: the task is run directly
    // below.
    TaskList list(false, false, &sink);
    auto* task = new NoWait<Task>(CreateDataProjectCacher(8u << 20, size, &items, &sink), params, &sink, postBurn);
    list.AddTask(task);
    return task->Run(rig.device.get());
}

// Tag identifier, location, checksum and CRC of the 512-byte anchor in the
// sector, checked by python3 (binascii.crc_hqx is CRC-ITU-T, ECMA-167 3/7.2.6).
bool IsAnchorAt(writetest::EmulatedRig& rig, std::uint32_t address)
{
    std::vector<std::uint8_t> sector(2048);
    // A sector that cannot be read counts as having no anchor, just like one with a bad tag.
    if (!rig.Medium().ReadSector(static_cast<std::int32_t>(address), sector.data()))
        return false;
    // The format is little-endian without padding: 2+2+1+1+2+2+2+4 = 16 bytes of tag. The checksum
    // byte sits at offset 4, so the sum leaves it out, and the CRC covers bytes 16 to 511, which
    // are 496. Comparing the location with the sector makes an anchor copied to another place
    // unchanged fail.
    const std::string script = "import binascii,struct,sys\n"
                               "d=sys.stdin.buffer.read()\n"
                               "tag,ver,chk,res,serial,crc,crclen,loc=struct.unpack('<HHBBHHHI',d[:16])\n"
                               "ok=tag==2 and loc==int(sys.argv[1]) and chk==sum(d[0:4]+d[5:16])%256\n"
                               "ok=ok and crclen==496 and crc==binascii.crc_hqx(d[16:512],0)\n"
                               "sys.exit(0 if ok else 1)\n";
    return qlntest::RunPython(script, {std::to_string(address)}, std::string(sector.begin(), sector.end())).Ok();
}

}  // namespace

TEST(PostBurnTest, SecondIsoSessionOnDvdPlusRwBecomesTheVisibleOne)
{
    QLN_REQUIRE_TOOLS("xorriso", "isoinfo", "osirrox");
    ScratchDir dir;
    // ISO 9660 names without Rock Ridge: xorriso's image for a later start
    // gives a volume size that libisofs rejects Rock Ridge areas beyond.
    dir.Write("one/FIRST.BIN", enginetest::Pattern(100000, 1));
    // The names differ from the first session's FIRST.BIN, so the tree comparison at the end fails
    // if readers still see session one.
    dir.Write("two/SECOND.BIN", enginetest::Pattern(70000, 2));
    dir.Write("two/SUB/THIRD.TXT", enginetest::Pattern(10, 3));
    const qlntest::ToolRun one =
            qlntest::RunTool({"xorriso", "-as", "mkisofs", "-V", "ONE", "-o", dir / "one.iso", dir / "one"});
    ASSERT_EQ(one.status, 0) << one.Output();

    writetest::EmulatedRig rig(MediumKind::DvdPlusRw);
    ASSERT_EQ(WriteImageAt<DVDRWPlusTask>(rig, dir / "one.iso", 0, nullptr), 0);
    // The start can only be asked for once the first session is on the disc, and the second image
    // has to be built for exactly this address.
    std::uint32_t start = 0;
    ASSERT_EQ(DrvLib::GetNextWritableAddress(*rig.device, &start, nullptr), 0);
    // A start of 0 would leave nothing to copy, and the rewrite task created below would be null.
    ASSERT_GT(start, 0u);
    const qlntest::ToolRun two = qlntest::RunTool({"xorriso", "-as", "mkisofs", "--norock", "-V", "TWO", "-C",
                                                   "0," + std::to_string(start), "-o", dir / "two.iso", dir / "two"});
    ASSERT_EQ(two.status, 0) << two.Output();

    auto* postBurn = new PostBurnTasks;
    FileSysImage image;
    // The image gives the rewrite task nothing but the session's start; no sectors are put into
    // it.
    image.SetBegin(start);
    postBurn->Add(CreateRewrite32Task(&image));
    ASSERT_EQ(postBurn->GetCount(), 1u);
    ASSERT_EQ(WriteImageAt<DVDRWPlusTask>(rig, dir / "two.iso", -1, postBurn), 0);

    const std::string exported = dir / "disc.iso";
    ASSERT_TRUE(Testing::MediumImage::ExportIso(rig.Medium(), exported));
    // The volume descriptor is at sector 16, inside the copied range: what isoinfo reads there
    // must have come from sector start + 16.
    EXPECT_NE(qlntest::RunTool({"isoinfo", "-d", "-i", exported}).out.find("Volume id: TWO"), std::string::npos);
    const qlntest::ToolRun extracted = qlntest::ExtractIso(exported, dir / "x");
    ASSERT_EQ(extracted.status, 0) << extracted.Output();
    const qlntest::ToolRun diff = qlntest::DiffTrees(dir / "two", dir / "x");
    EXPECT_EQ(diff.status, 0) << diff.Output();
}

TEST(PostBurnTest, NothingToCopyForASessionAtTheStart)
{
    FileSysImage image;
    EXPECT_EQ(CreateRewrite32Task(&image), nullptr);
    PostBurnTasks list;
    // Adding a null task leaves the list empty, so callers can add the result of the creation
    // without testing it.
    list.Add(CreateRewrite32Task(&image));
    EXPECT_EQ(list.GetCount(), 0u);
}

TEST(PostBurnTest, UdfAnchorsGoWhereReadersLook)
{
    QLN_REQUIRE_TOOLS("mkudffs", "udfinfo", "python3");
    ScratchDir dir;
    const std::string udf = dir.Write("udf.img", "");
    // mkudffs is given no block count, so the file needs its full size before it is formatted.
    std::filesystem::resize_file(udf, 8u << 20);
    const qlntest::ToolRun made = qlntest::RunTool({"mkudffs", "-b", "2048", "--media-type=hd", udf});
    ASSERT_EQ(made.status, 0) << made.Output();
    std::vector<std::uint8_t> bytes(8u << 20);
    {
        std::FILE* f = std::fopen(udf.c_str(), "rb");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(std::fread(bytes.data(), 1, bytes.size(), f), bytes.size());
        std::fclose(f);
    }
    // 8,388,608 bytes / 2048 = 4096 sectors.
    const std::uint32_t sectors = static_cast<std::uint32_t>(bytes.size() / 2048);

    struct Case {
        MediumKind kind;
        std::uint32_t capacity;
        bool reserveAnchor;  // N - 257 written as well
    };
    // BD-RE always gets the reserve anchor; DVD+RW only where one is already.
    const Case cases[] = {{MediumKind::BdRe, 20000, true}, {MediumKind::DvdPlusRw, 20000, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.kind));
        // The anchor task is created from this in-memory image while the burn reads the file, so
        // both must hold the same sectors.
        FileSysImage image;
        image.SetBegin(0);
        image.ReserveHead(sectors);
        for (std::uint32_t i = 0; i < sectors; ++i) {
            SectorPtr sector = MakeSector();
            std::memcpy(sector->data(), bytes.data() + i * 2048ull, 2048);
            image.Write(i, std::move(sector), false);
        }
        image.SetEnd(sectors);
        auto* postBurn = new PostBurnTasks;
        postBurn->Add(CreateRewrite32Task(&image));  // none: the session starts at 0
        Projects::WriteAVDPs* avdps = CreateWriteAVDPs(&image);
        ASSERT_TRUE(avdps->HasAnchor());
        postBurn->Add(avdps);

        writetest::EmulatedRig rig(c.kind, c.capacity);
        const int result = c.kind == MediumKind::BdRe ? WriteImageAt<BDRETask>(rig, udf, 0, postBurn)
                                                      : WriteImageAt<DVDRWPlusTask>(rig, udf, 0, postBurn);
        ASSERT_EQ(result, 0);
        std::uint8_t info[DrvLib::kTrackInformationSize];
        ASSERT_TRUE(rig.device->ReadTrackInformation(1, info, 1));
        // Bytes 24 to 27 hold the track's size. The track starts at 0, so its last sector is n -
        // 1; with n = 20000 the anchors would be expected at 256, 19999 and, for BD-RE, 19743.
        std::uint32_t n;
        std::memcpy(&n, info + 24, 4);
        EXPECT_TRUE(IsAnchorAt(rig, 256));
        EXPECT_TRUE(IsAnchorAt(rig, n - 1));
        // This checks both ways: on DVD+RW an anchor found here is a failure too.
        EXPECT_EQ(IsAnchorAt(rig, n - 257), c.reserveAnchor);

        const std::string exported = dir / "disc.img";
        ASSERT_TRUE(Testing::MediumImage::ExportIso(rig.Medium(), exported));
        const std::string layout = qlntest::RunTool({"udfinfo", exported}).out;
        EXPECT_NE(layout.find("start=" + std::to_string(n - 1) + ", blocks=1, type=ANCHOR"), std::string::npos)
                << layout;
    }
}

TEST(PostBurnTest, AnchorOnlyAt256OnRestrictedOverwriteDvdRw)
{
    QLN_REQUIRE_TOOLS("python3");
    // Only the tag identifier and version are set. Checksum, CRC and location are 0, so IsAnchorAt
    // can pass only if the task fills them in for the sector it writes.
    std::uint8_t anchor[512] = {2, 0, 2, 0};
    WriteAVDPs task(true, 1000, anchor);
    writetest::EmulatedRig rig(MediumKind::DvdRwRestricted);
    rig.recorder->ClearLog();
    EXPECT_TRUE(task.Run(rig.device.get()));
    EXPECT_TRUE(IsAnchorAt(rig, 256));
    int writes = 0;
    for (const Testing::LoggedCommand& c : rig.recorder->GetLog()) {
        // 0x2A is WRITE(10).
        if (c.cdb[0] == 0x2A) {
            ++writes;
            EXPECT_EQ(c.Lba(), 256u);  // the 16-sector packet at 256
            EXPECT_EQ(c.TransferBlocks(), 16u);
        }
    }
    // Without this count the checks in the loop would also pass if nothing had been written.
    EXPECT_EQ(writes, 1);
}

TEST(PostBurnTest, AFailedReadIsNeverWrittenBack)
{
    std::uint8_t anchor[512] = {2, 0, 2, 0};
    // 0x28 is READ(10), and sense 03/11/00 is an unrecovered read error.
    const Testing::Fault readFault = Testing::Fault::Always(0x28, Testing::SenseCode{0x03, 0x11, 0x00});
    {
        writetest::EmulatedRig rig(MediumKind::BdRe, 20000);
        rig.recorder->InjectFault(readFault);
        rig.recorder->ClearLog();
        EXPECT_FALSE(Rewrite32Task(64).Run(rig.device.get()));
        for (const Testing::LoggedCommand& c : rig.recorder->GetLog())
            EXPECT_NE(c.cdb[0], 0x2A);
    }
    {
        writetest::EmulatedRig rig(MediumKind::DvdRam);
        rig.recorder->InjectFault(readFault);
        rig.recorder->ClearLog();
        WriteAVDPs avdps(true, 1000, anchor);
        // The anchor shares its packet with other sectors; writing after a failed read would
        // replace their data with whatever the buffer held.
        EXPECT_FALSE(avdps.Run(rig.device.get()));
        for (const Testing::LoggedCommand& c : rig.recorder->GetLog())
            EXPECT_NE(c.cdb[0], 0x2A);
    }
    {
        // Media written in sessions are left alone.
        writetest::EmulatedRig rig(MediumKind::DvdPlusR);
        rig.recorder->ClearLog();
        // Having nothing to do on this medium is a success, not a failure: both tasks return true
        // without a write.
        EXPECT_TRUE(Rewrite32Task(64).Run(rig.device.get()));
        EXPECT_TRUE(WriteAVDPs(true, 1000, anchor).Run(rig.device.get()));
        for (const Testing::LoggedCommand& c : rig.recorder->GetLog())
            EXPECT_NE(c.cdb[0], 0x2A);
    }
}
