// The DVD and BD-RE image recorders behind the recorder interface.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "devices/image/BDRImageDevice.h"
#include "devices/image/CueBinImageDevice.h"
#include "devices/image/DVDImageDevice.h"
#include "devices/image/ImageDeviceFactory.h"
#include "devices/image/ImageFiles.h"
#include "devices/image/VDImageDevice.h"
#include "devices/recorder/SenseCode.h"
#include "events/sink/CallBacks.h"
#include "foundation/ByteOrder.h"
#include "foundation/KException.h"
#include "foundation/KLogger.h"
#include "foundation/ResultCode.h"
#include "testing/devices/SensePair.h"
#include "testing/support/ScratchDir.h"
#include "testing/support/SmallDisk.h"
#include "testing/support/SystemCallFilter.h"
#include "testing/support/TestText.h"

using namespace DrvLib;

namespace {

std::vector<std::uint8_t> Sectors(std::uint32_t count, std::uint8_t fill)
{
    return std::vector<std::uint8_t>(count * 2048, fill);
}

bool WriteRun(MMDevice& d, std::uint32_t lba, std::uint16_t count, std::uint8_t fill)
{
    auto data = Sectors(count, fill);
    CommandBuffer buffer(data.data(), static_cast<std::uint32_t>(data.size()));
    return d.Write10(lba, count, &buffer);
}

// Each operation's answer and what it does to a sense pair left by an
// earlier failure (20h/00h from Inquiry).
TEST(ImageDevice, OperationTable)
{
    ScratchDir scratch;
    DVDImageDevice d(KString(scratch.Path("t.iso").c_str()), true);
    enum Sense { kCleared, kUntouched, kFailsWith };
    struct Case {
        const char* name;
        std::function<bool()> call;
        bool answer;
        Sense sense;
        std::pair<int, int> pair = {0, 0};
    };
    std::uint8_t page[64] = {}, record[64] = {};
    std::uint32_t a = 0, b = 0;
    std::uint8_t c = 0;
    std::uint64_t caps = 0;
    DeviceFeatureSet modes;
    SpeedSet speeds;
    CommandBuffer none;
    const Case cases[] = {
            {"TestUnitReady", [&] { return d.TestUnitReady(1000); }, true, kCleared},
            {"LoadMedium", [&] { return d.LoadMedium(true); }, true, kCleared},
            {"CloseTrackSession", [&] { return d.CloseTrackSession(true); }, true, kCleared},
            {"WaitForReady", [&] { return d.WaitForReady(10, 1); }, true, kCleared},
            {"StartStopUnit", [&] { return d.StartStopUnit(true); }, true, kUntouched},
            {"EnableMediaChangeNotification", [&] { return d.EnableMediaChangeNotification(true); }, true, kUntouched},
            {"IsPOWFeatureCurrent", [&] { return d.IsPOWFeatureCurrent(); }, false, kUntouched},
            {"GetEventStatusNotification", [&] { return d.GetEventStatusNotification(0, &none); }, false, kUntouched},
            {"ReadTOC", [&] { return d.ReadTOC(0, &none, 0, false, 0); }, false, kFailsWith, {0x20, 0}},
            {"ReadCD", [&] { return d.ReadCD(0, 1, 0, 0, &none); }, false, kFailsWith, {0x20, 0}},
            {"SendOPC", [&] { return d.SendOPC(); }, false, kFailsWith, {0x20, 0}},
            {"LockMedium", [&] { return d.LockMedium(true); }, false, kFailsWith, {0x20, 0}},
            {"FormatUnit", [&] { return d.FormatUnit(page); }, false, kFailsWith, {0x20, 0}},
            {"FlushCache", [&] { return d.FlushCache(0, false); }, false, kFailsWith, {0x20, 0}},
            {"ReadCapacity", [&] { return d.ReadCapacity(&a, &b); }, false, kFailsWith, {0x20, 0}},
            {"ReserveTrack", [&] { return d.ReserveTrack(0, false); }, false, kFailsWith, {0x20, 0}},
            {"SetRegionalCode", [&] { return d.SetRegionalCode(2); }, false, kFailsWith, {0x6F, 0x05}},
            {"GetCapabilities(null)", [&] { return d.GetCapabilities(nullptr, 0); }, false, kFailsWith, {0x24, 0}},
            {"GetCapabilities", [&] { return d.GetCapabilities(&caps, 1); }, true, kCleared},
            {"GetFormatCapacity", [&] { return d.GetFormatCapacity(&a, &b, &c); }, true, kCleared},
            {"ReadBufferCapacity", [&] { return d.ReadBufferCapacity(&a, &b); }, true, kCleared},
            {"GetWriteModes", [&] { return d.GetWriteModes(&modes); }, true, kCleared},
            {"GetWriteSpeeds", [&] { return d.GetWriteSpeeds(speeds); }, true, kCleared},
            {"GetCDDVDCapabilities", [&] { return d.GetCDDVDCapabilities(record); }, true, kCleared},
    };
    for (const Case& k : cases) {
        d.Inquiry(page);
        ASSERT_EQ(qlntest::SensePair(d), std::make_pair(0x20, 0));
        EXPECT_EQ(k.call(), k.answer) << k.name;
        const std::pair<int, int> expected = k.sense == kCleared     ? std::make_pair(0, 0)
                                             : k.sense == kUntouched ? std::make_pair(0x20, 0)
                                                                     : k.pair;
        EXPECT_EQ(qlntest::SensePair(d), expected) << k.name;
    }
    EXPECT_EQ(caps, ~std::uint64_t{0});
    d.GetFormatCapacity(&a, &b, &c);
    EXPECT_EQ(a, 0xFFFFFFFFu);
    EXPECT_EQ(b, 2048u);
    d.ReadBufferCapacity(&a, &b);
    EXPECT_EQ(a, 65536u);
    EXPECT_EQ(b, 0u);
    EXPECT_EQ(speeds.GetCount(), 1u);
    EXPECT_EQ(speeds[0].GetValue(), 0xFFFFFFFFu);
    EXPECT_EQ(d.GetName(), "#:");
    EXPECT_EQ(d.GetDriver(), nullptr);
    EXPECT_EQ(std::string(d.GetDeviceInfo().vendor), "Qln SDK");
    EXPECT_EQ(d.GetMediumType().GetCode(), MediumType::kDVDPlusRW);
}

TEST(ImageDevice, Records)
{
    ScratchDir scratch;
    DVDImageDevice d(KString(scratch.Path("t.iso").c_str()), true);
    std::uint8_t page[56];
    ASSERT_TRUE(d.GetWriteParams(page));
    EXPECT_EQ(page[0], 0x05);
    EXPECT_EQ(page[2], 0x41);
    EXPECT_EQ(page[4], 0x08);
    EXPECT_EQ(page[14] << 8 | page[15], 150);

    d.SetWriteSpeed(Speed(1385));
    std::uint8_t caps[44];
    ASSERT_TRUE(d.GetCDDVDCapabilities(caps));
    std::uint16_t v;
    memcpy(&v, caps + 8 + 20, 2);
    EXPECT_EQ(v, 1385);
    memcpy(&v, caps + 8 + 18, 2);
    EXPECT_EQ(v, 65535);
    EXPECT_EQ(caps[8 + 4], 0x80);

    DeviceInfoEx ex{};
    ASSERT_TRUE(d.GetDeviceInfoEx(&ex));
    EXPECT_STREQ(ex.vendorProduct, "Qln SDK Image Device");
    EXPECT_STREQ(ex.revision, "0.1");
    EXPECT_EQ(ex.bufferSizeKB, 1024);

    std::uint8_t disc[56];
    ASSERT_TRUE(d.ReadDiscInformation(disc));
    EXPECT_EQ(disc[2], 0x1E);
    EXPECT_EQ(disc[7], 0x03);
    std::uint8_t track[38];
    ASSERT_TRUE(d.ReadTrackInformation(7, track, 1));
    EXPECT_EQ(LoadHost32(track + 24), 2295104u);
    EXPECT_EQ(LoadHost32(track + 28), 2295104u);
    EXPECT_EQ(track[7] & 1, 1);
}

TEST(ImageDevice, FreshImageReadsBlankThenWhatWasWritten)
{
    ScratchDir scratch;
    // A file at the path is not the recorder's: it is neither written over
    // nor removed, and the write fails.
    const std::string taken = scratch.Write("taken.iso", std::string(100000, 'o'));
    {
        DVDImageDevice d(KString(taken.c_str()), true);
        EXPECT_TRUE(d.Blank(0));
        EXPECT_FALSE(WriteRun(d, 0, 2, 0x11));
        EXPECT_EQ(0x3A, d.GetSenseData()[12]);
        EXPECT_EQ(KString("File exists"), d.GetWriteFailureCause());
        d.DiscardWriting();
    }
    EXPECT_EQ(ScratchDir::ReadAll(taken), std::string(100000, 'o'));

    const std::string path = scratch.Path("t.iso");
    DVDImageDevice d(KString(path.c_str()), true);
    auto buffer = Sectors(2, 0xAA);
    CommandBuffer read(buffer.data(), 4096);
    ASSERT_TRUE(d.Read10(0, 2, &read));
    EXPECT_EQ(buffer, Sectors(2, 0));

    ASSERT_TRUE(WriteRun(d, 0, 2, 0x11));
    ASSERT_TRUE(d.CloseTrackSession(false));
    EXPECT_EQ(ScratchDir::ReadAll(path), std::string(4096, '\x11'));
    // A read after writing sees the written sectors, not zeros.
    ASSERT_TRUE(d.Read10(1, 1, &read));
    EXPECT_EQ(buffer[0], 0x11);
    // Writing after a read lands where it is asked to.
    ASSERT_TRUE(WriteRun(d, 2, 1, 0x22));
    ASSERT_TRUE(d.Read10(2, 1, &read));
    EXPECT_EQ(buffer[0], 0x22);
    // Past the end: a short read fails with 11h/00h.
    EXPECT_FALSE(d.Read10(3, 1, &read));
    EXPECT_EQ(qlntest::SensePair(d), std::make_pair(0x11, 0));
    // A buffer too small for the count is refused.
    CommandBuffer small(buffer.data(), 100);
    EXPECT_FALSE(d.Read10(0, 1, &small));
    EXPECT_EQ(qlntest::SensePair(d), std::make_pair(0x24, 0));
}

TEST(ImageDevice, PositionedWritesAndTrackSizes)
{
    ScratchDir scratch;
    const std::string dvdPath = scratch.Path("dvd.iso"), bdPath = scratch.Path("bd.iso");
    DVDImageDevice dvd(KString(dvdPath.c_str()), true);
    BDREImageDevice bd(KString(bdPath.c_str()), true);
    std::uint8_t track[38];
    ASSERT_TRUE(bd.ReadTrackInformation(1, track, 1));
    EXPECT_EQ(LoadHost32(track + 24), 20000000u);
    EXPECT_EQ(LoadHost32(track + 28), 19999999u);
    for (MMDevice* d : {static_cast<MMDevice*>(&dvd), static_cast<MMDevice*>(&bd)}) {
        ASSERT_TRUE(WriteRun(*d, 0, 100, 1));
        ASSERT_TRUE(WriteRun(*d, 1000, 10, 2));
        ASSERT_TRUE(WriteRun(*d, 100, 10, 3));
        ASSERT_TRUE(d->CloseTrackSession(false));
    }
    for (const std::string& path : {dvdPath, bdPath}) {
        const std::string bytes = ScratchDir::ReadAll(path);
        ASSERT_EQ(bytes.size(), 1010u * 2048);
        EXPECT_EQ(bytes[99 * 2048], 1);
        EXPECT_EQ(bytes[100 * 2048], 3);
        EXPECT_EQ(bytes[109 * 2048 + 2047], 3);
        EXPECT_EQ(bytes[110 * 2048], 0);
        EXPECT_EQ(bytes[1000 * 2048], 2);
    }
    EXPECT_EQ(bd.GetHighestWrittenEnd(), 1010u);
    ASSERT_TRUE(bd.ReadTrackInformation(1, track, 1));
    EXPECT_EQ(LoadHost32(track + 24), (1010u / 32 + 2) * 32);
    EXPECT_EQ(LoadHost32(track + 28), (1010u / 32 + 2) * 32 - 1);
    EXPECT_FALSE(bd.ReadTrackInformation(2, track, 1));
    EXPECT_EQ(qlntest::SensePair(bd), std::make_pair(0x24, 0));
    EXPECT_TRUE(dvd.ReadTrackInformation(2, track, 1));
    EXPECT_EQ(bd.GetMediumType().GetCode(), MediumType::kBDRE);
}

TEST(ImageDevice, BDRETrackSizeAtAClusterEdge)
{
    ScratchDir scratch;
    BDREImageDevice bd(KString(scratch.Path("bd.iso").c_str()), true);
    for (std::uint32_t lba = 0; lba < 1000; lba += 40)
        ASSERT_TRUE(WriteRun(bd, lba, 40, 9));
    std::uint8_t track[38];
    ASSERT_TRUE(bd.ReadTrackInformation(1, track, 1));
    // (1000 / 32 + 2) x 32 with integer division.
    EXPECT_EQ(LoadHost32(track + 24), 1056u);
    EXPECT_EQ(LoadHost32(track + 28), 1055u);
}

// A full disk is a failed write, not a good image: /dev/full takes no bytes.
TEST(ImageDevice, WriteFailuresAreReported)
{
    ScratchDir scratch;
    const qlntest::SmallDisk disk(scratch.Path("disk"), 16 << 10);
    QLN_REQUIRE_SMALL_DISK(disk);
    DVDImageDevice full(KString(disk.Path("full.iso").c_str()), false);
    // More than the disk holds: the write itself fails.
    EXPECT_FALSE(WriteRun(full, 0, 32, 5));
    EXPECT_EQ(qlntest::SensePair(full), std::make_pair(0x0C, 0));
    EXPECT_EQ(full.GetSenseData()[2], 0x03);
    // The image stays short: completing it fails after clean answers too.
    EXPECT_TRUE(full.TestUnitReady(0));
    EXPECT_EQ(full.CompleteWriting(), SenseToErrorCode(SenseCode(0x03, 0x0C, 0x00)));
    // Small enough to be buffered: closing the track pushes it out and fails.
    DVDImageDevice buffered(KString(disk.Path("buffered.iso").c_str()), false);
    if (WriteRun(buffered, 0, 1, 5)) {
        EXPECT_FALSE(buffered.CloseTrackSession(false));
        EXPECT_EQ(qlntest::SensePair(buffered), std::make_pair(0x0C, 0));
    }

    // An image whose name was removed while it was written (its folder
    // removed, say) is lost: completing it fails.
    const std::string gone = scratch.Path("gone/image.iso");
    std::filesystem::create_directories(scratch.Path("gone"));
    DVDImageDevice unnamed(KString(gone.c_str()), false);
    ASSERT_TRUE(WriteRun(unnamed, 0, 4, 5));
    std::filesystem::remove_all(scratch.Path("gone"));
    EXPECT_EQ(unnamed.CompleteWriting(), SenseToErrorCode(SenseCode(0x03, 0x0C, 0x00)));
    // So is a BIN's cue sheet where its folder was removed: the session's
    // close fails as a write of the BIN does, with the same cause.
    std::filesystem::create_directories(scratch.Path("gone"));
    CueBinImageDevice bin(KString(scratch.Path("gone/image.bin").c_str()), false);
    ASSERT_TRUE(WriteRun(bin, 0, 4, 5));
    std::filesystem::remove_all(scratch.Path("gone"));
    EXPECT_FALSE(bin.CloseTrackSession(true));
    EXPECT_EQ(qlntest::SensePair(bin), std::make_pair(0x0C, 0));
    EXPECT_EQ(bin.GetSenseData()[2], 0x03);
    EXPECT_EQ(KString("No such file or directory"), bin.GetWriteFailureCause());
    EXPECT_EQ(bin.CompleteWriting(), SenseToErrorCode(SenseCode(0x03, 0x0C, 0x00)));

    // A device or a named pipe is no image file: it is neither opened nor
    // waited on.
    ASSERT_EQ(mkfifo(scratch.Path("pipe").c_str(), 0644), 0);
    for (const std::string& path : {std::string("/dev/full"), scratch.Path("pipe")}) {
        DVDImageDevice device(KString(path.c_str()), false);
        EXPECT_FALSE(WriteRun(device, 0, 1, 5)) << path;
        EXPECT_EQ(qlntest::SensePair(device), std::make_pair(0x3A, 0)) << path;
    }

    DVDImageDevice noPath(KString(""), false);
    EXPECT_FALSE(noPath.OpenImage(2));
    EXPECT_EQ(qlntest::SensePair(noPath), std::make_pair(0x53, 0));
    EXPECT_FALSE(WriteRun(noPath, 0, 1, 0));
    EXPECT_EQ(qlntest::SensePair(noPath), std::make_pair(0x3A, 0));
}

// The recorder a job writes to takes its image when the job begins: a new
// image is created then, only where nothing is, and every write of the job
// goes into that file; a failed job removes it only while its path still
// names it.
TEST(ImageDevice, AJobTakesItsImageWhenItBegins)
{
    ScratchDir scratch;
    const std::string path = scratch.Path("disc.iso");
    const auto recorder = [&](const std::string& at, MediumType medium = MediumType(MediumType::kDVDR)) {
        return std::unique_ptr<MMDevice>(CreateImageDevice(KString(at.c_str()), true, medium, nullptr, true));
    };

    // Taken at once: a second job on the same path finds the file and
    // answers 12 (the first one's image stays); the first writes its image.
    std::unique_ptr<MMDevice> first = recorder(path);
    std::unique_ptr<MMDevice> second = recorder(path);
    ASSERT_EQ(0, first->PrepareExclusiveUse());
    EXPECT_TRUE(std::filesystem::exists(path));
    EXPECT_EQ(Result::FileExists, second->PrepareExclusiveUse());
    EXPECT_EQ(KString("File exists"), second->GetWriteFailureCause());
    second->DiscardWriting();
    ASSERT_TRUE(WriteRun(*first, 0, 2, 0x11));
    EXPECT_EQ(0, first->CompleteWriting());
    EXPECT_EQ(ScratchDir::ReadAll(path), std::string(4096, '\x11'));

    // A file, a named pipe or a link put at the path before the job begins
    // stays as it is (the pipe is never opened, nothing waits on it).
    const std::string later = scratch.Path("later.iso");
    const std::string target = scratch.Write("target.txt", "the link's target");
    const std::function<void()> puts[] = {
            [&] { scratch.Write("later.iso", "the host's file"); },
            [&] { ASSERT_EQ(0, mkfifo(later.c_str(), 0644)); },
            [&] { ASSERT_EQ(0, symlink(target.c_str(), later.c_str())); },
    };
    for (const auto& put : puts) {
        std::unique_ptr<MMDevice> late = recorder(later);
        struct stat before {};
        put();
        ASSERT_EQ(0, lstat(later.c_str(), &before));
        EXPECT_EQ(Result::FileExists, late->PrepareExclusiveUse());
        late->DiscardWriting();
        struct stat after {};
        ASSERT_EQ(0, lstat(later.c_str(), &after));
        EXPECT_EQ(before.st_ino, after.st_ino);
        EXPECT_EQ(before.st_mode, after.st_mode);
        EXPECT_EQ(before.st_size, after.st_size);
        std::filesystem::remove(later);
    }
    EXPECT_EQ(ScratchDir::ReadAll(target), "the link's target");
    // A folder that is not there: 9.
    EXPECT_EQ(Result::InvalidDestinationPath, recorder(scratch.Path("none/disc.iso"))->PrepareExclusiveUse());

    // A file moved onto the path, or a hard link of another file put there,
    // while the job writes: the job's writes never reach it, its end finds
    // its image without a name, and the failed job leaves it in place. An
    // image renamed away while the job writes fails the job too (the host
    // would not find it where it asked), and stays whole where it went.
    enum class Change { MovedOnto, LinkedOnto, RenamedAway };
    for (const Change change : {Change::MovedOnto, Change::LinkedOnto, Change::RenamedAway}) {
        SCOPED_TRACE(static_cast<int>(change));
        const std::string image = scratch.Path("moved.bin");
        const std::string host = scratch.Write("host.bin", "the host's bytes");
        const std::string away = scratch.Path("away.bin");
        std::unique_ptr<MMDevice> job = recorder(image, MediumType(MediumType::kCDRW));
        ASSERT_EQ(0, job->PrepareExclusiveUse());
        ASSERT_TRUE(WriteRun(*job, 0, 1, 0x22));
        if (change == Change::LinkedOnto) {
            ASSERT_EQ(0, link(host.c_str(), scratch.Path("other.bin").c_str()));
            ASSERT_EQ(0, rename(scratch.Path("other.bin").c_str(), image.c_str()));
        } else if (change == Change::MovedOnto) {
            ASSERT_EQ(0, rename(host.c_str(), image.c_str()));
        } else {
            ASSERT_EQ(0, rename(image.c_str(), away.c_str()));
        }
        ASSERT_TRUE(WriteRun(*job, 1, 1, 0x33));
        EXPECT_NE(0, job->CompleteWriting());
        job->DiscardWriting();
        if (change == Change::RenamedAway) {
            EXPECT_FALSE(std::filesystem::exists(image));
            const std::string kept = ScratchDir::ReadAll(away);
            EXPECT_NE(std::string::npos, kept.find(std::string(512, '\x33'))) << "the job's last write is there";
        } else {
            EXPECT_EQ(ScratchDir::ReadAll(image), "the host's bytes");
        }
        if (change == Change::LinkedOnto) {
            EXPECT_EQ(ScratchDir::ReadAll(host), "the host's bytes");
        }
        EXPECT_FALSE(std::filesystem::exists(scratch.Path("moved.cue"))) << "the job's cue sheet is removed";
        std::filesystem::remove(image);
        std::filesystem::remove(host);
        std::filesystem::remove(away);
    }

    // The read device (not written by jobs) takes nothing: no file is made.
    const std::string read = scratch.Path("read.iso");
    std::unique_ptr<MMDevice> reader(
            CreateImageDevice(KString(read.c_str()), true, MediumType(MediumType::kDVDR), nullptr));
    EXPECT_EQ(0, reader->PrepareExclusiveUse());
    EXPECT_FALSE(std::filesystem::exists(read));

    // A continued image is taken by one job at a time, and is the file that
    // was at its path when the recorder was made.
    const std::string bdr = scratch.Path("bdr.iso");
    {
        BDRImageDevice format(KString(bdr.c_str()));
        ASSERT_TRUE(format.FormatUnit(nullptr));
        EXPECT_EQ(0, format.CompleteWriting());
    }
    std::unique_ptr<MMDevice> one = recorder(bdr, MediumType(MediumType::kBDR));
    std::unique_ptr<MMDevice> two = recorder(bdr, MediumType(MediumType::kBDR));
    ASSERT_EQ(0, one->PrepareExclusiveUse());
    EXPECT_EQ(Result::DeviceLocked, two->PrepareExclusiveUse());
    EXPECT_EQ(0, one->CompleteWriting());
    std::unique_ptr<MMDevice> replaced = recorder(bdr, MediumType(MediumType::kBDR));
    ASSERT_EQ(0, rename(scratch.Write("new.iso", "another file").c_str(), bdr.c_str()));
    EXPECT_EQ(Result::FileExists, replaced->PrepareExclusiveUse());
    EXPECT_EQ(ScratchDir::ReadAll(bdr), "another file");
}

// A job holds its image's folder from the moment it takes the image: the
// side file of a BD-R and the cue sheet of a BIN go beside the image, into
// that folder, also when it was moved during the job and another folder was
// made at its old path (which stays empty). The BIN's job then fails (its
// image is not where the host asked for it); the BD-R session is recorded.
TEST(ImageDevice, FilesBesideTheImageGoIntoItsFolderWhereverItWasMoved)
{
    const struct {
        const char* image;
        const char* side;
        std::uint8_t medium;
    } cases[] = {{"disc.img", "disc.bdi", MediumType::kBDR}, {"disc.bin", "disc.cue", MediumType::kCDRW}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.image);
        ScratchDir scratch;
        const std::string folder = scratch.Path("out");
        const std::string moved = scratch.Path("moved");
        std::filesystem::create_directories(folder);
        std::unique_ptr<MMDevice> job(CreateImageDevice(KString((folder + "/" + c.image).c_str()), true,
                                                        MediumType(c.medium), nullptr, true));
        ASSERT_EQ(0, job->PrepareExclusiveUse());
        if (c.medium == MediumType::kBDR) {
            ASSERT_TRUE(job->FormatUnit(nullptr));
        }
        ASSERT_TRUE(WriteRun(*job, 0, 32, 0x11));
        ASSERT_EQ(0, rename(folder.c_str(), moved.c_str()));
        std::filesystem::create_directories(folder);
        ASSERT_TRUE(WriteRun(*job, 32, 32, 0x22));
        const bool recorded = job->CompleteWriting() == 0;
        EXPECT_EQ(c.medium == MediumType::kBDR, recorded);
        if (!recorded) {
            job->DiscardWriting();
        }
        job.reset();
        EXPECT_TRUE(std::filesystem::is_empty(folder));
        EXPECT_TRUE(std::filesystem::exists(moved + "/" + c.side));
        if (c.medium == MediumType::kBDR) {
            EXPECT_EQ(63u, BDRImageDevice(KString((moved + "/" + c.image).c_str())).GetTracks().at(0).lastRecorded);
        }
    }
}

// An image is where the host asked for it only while its path names it as
// the job ends: one renamed, replaced by a copy, removed, or whose folder
// was moved while the job wrote it fails the job with the error line that
// says so (no line that it could not be written: all of it was), and stays
// whole where it went, the cue sheet of a BIN beside it. A BD-R session
// follows the BD-R rules (its side file records where the image was).
TEST(ImageDevice, AnImageThatLeftItsPathFailsItsJobAndStaysWhereItWent)
{
    enum class Change { Renamed, ReplacedByCopy, Removed, FolderMoved };
    const struct {
        const char* name;
        Change change;
        const char* how;
    } changes[] = {
            {"renamed", Change::Renamed, "renamed, moved, replaced or removed during the job"},
            {"replaced by a copy", Change::ReplacedByCopy, "renamed, moved, replaced or removed during the job"},
            {"removed", Change::Removed, "renamed, moved, replaced or removed during the job"},
            {"folder moved", Change::FolderMoved, "its folder was renamed, moved or removed during the job"},
    };
    const struct {
        const char* image;
        const char* cue;  // "" for none
        std::uint8_t medium;
    } images[] = {{"disc.iso", "", MediumType::kDVDR}, {"disc.bin", "disc.cue", MediumType::kCDRW}};
    for (const auto& image : images) {
        for (const auto& c : changes) {
            SCOPED_TRACE(std::string(image.image) + ", " + c.name);
            ScratchDir scratch;
            const std::string folder = scratch.Path("out");
            const std::string moved = scratch.Path("moved");
            std::filesystem::create_directories(folder);
            const std::string path = folder + "/" + image.image;
            CallBacks sink;
            KLogger::Instance()->Clear();
            std::unique_ptr<MMDevice> job(
                    CreateImageDevice(KString(path.c_str()), true, MediumType(image.medium), &sink, true));
            ASSERT_EQ(0, job->PrepareExclusiveUse());
            ASSERT_TRUE(WriteRun(*job, 0, 2, 0x11));
            std::string went;  // where the job's image is now ("" gone)
            switch (c.change) {
            case Change::Renamed:
                went = folder + "/away.img";
                ASSERT_EQ(0, rename(path.c_str(), went.c_str()));
                break;
            case Change::ReplacedByCopy:
                std::filesystem::copy_file(path, folder + "/copy.tmp");
                ASSERT_EQ(0, rename((folder + "/copy.tmp").c_str(), path.c_str()));
                break;
            case Change::Removed:
                ASSERT_EQ(0, unlink(path.c_str()));
                break;
            case Change::FolderMoved:
                went = moved + "/" + image.image;
                ASSERT_EQ(0, rename(folder.c_str(), moved.c_str()));
                std::filesystem::create_directories(folder);
                break;
            }
            const std::string copy = c.change == Change::ReplacedByCopy ? ScratchDir::ReadAll(path) : "";
            ASSERT_TRUE(WriteRun(*job, 2, 2, 0x22));
            EXPECT_NE(0, job->CompleteWriting());
            EXPECT_EQ(KString("No such file or directory"), job->GetWriteFailureCause());
            job->DiscardWriting();
            job.reset();
            const std::string log = scratch.Path("log.txt");
            ASSERT_EQ(0, KLogger::Instance()->SaveToFile(KString(log.c_str())));
            const std::string lines = ScratchDir::ReadAll(log);
            EXPECT_EQ(1u, qlntest::CountOf(lines, "Error: The image is no longer at its path (" + std::string(c.how) +
                                                          "): " + path + "\r\n"))
                    << lines;
            EXPECT_EQ(std::string::npos, lines.find("could not be written")) << lines;
            if (!went.empty()) {
                EXPECT_NE(std::string::npos, ScratchDir::ReadAll(went).find(std::string(2048, '\x22')))
                        << "the image is whole where it went";
            }
            if (c.change == Change::ReplacedByCopy) {
                EXPECT_EQ(copy, ScratchDir::ReadAll(path)) << "the copy at the path is left as it is";
            } else if (c.change == Change::FolderMoved) {
                EXPECT_TRUE(std::filesystem::is_empty(folder));
                if (*image.cue != '\0') {
                    EXPECT_TRUE(std::filesystem::exists(moved + "/" + image.cue)) << "the cue sheet stays beside it";
                }
            } else {
                EXPECT_FALSE(std::filesystem::exists(path));
            }
        }
    }
}

// On a file system without locks (flock(2) answers ENOLCK: FUSE, 9p or NFS
// without a lock manager) a job goes on with a new image, which its
// exclusive creation keeps from other jobs, and the log warns; a continued
// BD-R image, which any job could write at once there, is refused with 143
// and the cause, and is left as it was.
TEST(ImageDevice, AFileSystemWithoutLocksTakesNewImagesOnly)
{
    ScratchDir scratch;
    const std::string bdr = scratch.Path("continued.img");
    {
        BDRImageDevice format(KString(bdr.c_str()));
        ASSERT_TRUE(format.FormatUnit(nullptr));
        ASSERT_TRUE(WriteRun(format, 0, 32, 0x11));
        EXPECT_EQ(0, format.CompleteWriting());
    }
    const std::string side = ScratchDir::ReadAll(scratch.Path("continued.bdi"));
    const std::string log = scratch.Path("log.txt");
    const int status = qlntest::RunRefusing({{SYS_flock, ENOLCK}}, [&] {
        CallBacks sink;
        KLogger::Instance()->Clear();
        for (const auto& [name, medium] : {std::pair{"new.iso", MediumType::kDVDR}, {"new.img", MediumType::kBDR}}) {
            std::unique_ptr<MMDevice> job(
                    CreateImageDevice(KString(scratch.Path(name).c_str()), true, MediumType(medium), &sink, true));
            if (job->PrepareExclusiveUse() != 0 || (medium == MediumType::kBDR && !job->FormatUnit(nullptr)) ||
                !WriteRun(*job, 0, 32, 0x22) || job->CompleteWriting() != 0)
                return 1;
        }
        std::unique_ptr<MMDevice> continued(
                CreateImageDevice(KString(bdr.c_str()), true, MediumType(MediumType::kBDR), &sink, true));
        if (continued->PrepareExclusiveUse() != Result::NotSupported)
            return 2;
        if (continued->GetWriteFailureCause() != KString("No locks available"))
            return 3;
        continued->DiscardWriting();
        KLogger::Instance()->SaveToFile(KString(log.c_str()));
        return 0;
    });
    if (status == 77)
        GTEST_SKIP() << "no filter of system calls here";
    ASSERT_EQ(status, 0);
    EXPECT_EQ(ScratchDir::ReadAll(scratch.Path("new.iso")), std::string(32 * 2048, '\x22'));
    EXPECT_EQ(31u, BDRImageDevice(KString(scratch.Path("new.img").c_str())).GetTracks().at(0).lastRecorded);
    EXPECT_EQ(side, ScratchDir::ReadAll(scratch.Path("continued.bdi")));
    const std::string lines = ScratchDir::ReadAll(log);
    EXPECT_NE(lines.find("The image file cannot be locked on its file system: " + scratch.Path("new.iso") +
                         " (No locks available); it was created for this job alone"),
              std::string::npos)
            << lines;
    EXPECT_NE(lines.find("The image file cannot be locked on its file system: " + bdr +
                         " (No locks available); a continued image is written only under a lock"),
              std::string::npos)
            << lines;
}

// A job holds its image, and a BD-R session the files it keeps beside it,
// by locks that only the last close of its own descriptor of each releases
// (on NFS, where flock(2) is carried as a POSIX lock, any close of the file
// in the process would release a flock lock): a process on another NFS
// client sees them as POSIX locks, here through F_OFD_GETLK from another
// descriptor, also after the process opened, tested and closed descriptors
// of them of its own (a second job on the image, refused with 183).
TEST(ImageDevice, AJobsLocksOutlastOtherDescriptorsOfItsFiles)
{
    ScratchDir scratch;
    const std::string image = scratch.Path("held.img");
    const auto posixLocked = [](const std::string& path) {
        const int other = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        struct flock lock {};
        lock.l_type = F_WRLCK;
        const bool locked = other >= 0 && fcntl(other, F_OFD_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
        if (other >= 0)
            close(other);
        return locked;
    };
    std::unique_ptr<MMDevice> job(
            CreateImageDevice(KString(image.c_str()), true, MediumType(MediumType::kBDR), nullptr, true));
    ASSERT_EQ(0, job->PrepareExclusiveUse());
    ASSERT_TRUE(job->FormatUnit(nullptr));
    ASSERT_TRUE(WriteRun(*job, 0, 32, 0x11));
    std::vector<std::string> held{image};
    for (const std::string& name : scratch.Names()) {
        if (name.rfind(".qln", 0) == 0)
            held.push_back(scratch.Path(name));
    }
    ASSERT_EQ(3u, held.size()) << "the image, the session's journal and its temporary side file";
    for (int pass = 0; pass < 2; ++pass) {
        for (const std::string& path : held)
            EXPECT_TRUE(posixLocked(path)) << path;
        std::unique_ptr<MMDevice> second(
                CreateImageDevice(KString(image.c_str()), true, MediumType(MediumType::kBDR), nullptr, true));
        EXPECT_EQ(Result::DeviceLocked, second->PrepareExclusiveUse());
    }
    EXPECT_EQ(0, job->CompleteWriting());
    job.reset();
    EXPECT_FALSE(posixLocked(image));
}

TEST(ImageDeviceFactory, ChoosesByMediumAndNeverOverwritesAFile)
{
    ScratchDir scratch;
    CallBacks sink;
    KLogger::Instance()->Clear();
    const KString fresh(scratch.Path("new.iso").c_str());
    struct {
        std::uint8_t medium;
        int expected;  // medium type of the recorder, 0: none
    } cases[] = {
            {MediumType::kDVDR, MediumType::kDVDPlusRW},
            {MediumType::kDVDPlusRW, MediumType::kDVDPlusRW},
            {MediumType::kDVDRDL, MediumType::kDVDPlusRW},
            {MediumType::kBDRE, MediumType::kBDRE},
            {MediumType::kBDR, MediumType::kBDR},
            {MediumType::kHDDVDR, 0},
            {MediumType::kUnknown, 0},
    };
    for (const auto& c : cases) {
        std::unique_ptr<MMDevice> d(CreateImageDevice(fresh, true, MediumType(c.medium), &sink));
        EXPECT_EQ(d ? d->GetMediumType().GetCode() : 0, c.expected) << int(c.medium);
    }
    const std::string existing = scratch.Write("old.iso", "keep me");
    const std::string image = scratch.Write("disc.iso", std::string(20 * 2048, 'i'));
    // An existing file is opened as a drive, and one that is no image is
    // refused, whatever the project: none writes over it.
    for (const int project : {QLN_PROJECT_NONE, QLN_PROJECT_AUDIO, QLN_PROJECT_VIDEO_CD, QLN_PROJECT_SUPER_VIDEO_CD,
                              QLN_PROJECT_MIXED_MODE}) {
        SCOPED_TRACE(project);
        try {
            delete CreateProjectImageDevice(KString(existing.c_str()), true, MediumType(MediumType::kCDRW), &sink,
                                            project);
            ADD_FAILURE() << "no image, yet opened";
        } catch (const KException& e) {
            EXPECT_EQ(e.GetCode(), 15);
        }
        std::unique_ptr<MMDevice> d(
                CreateProjectImageDevice(KString(image.c_str()), true, MediumType(MediumType::kCDRW), &sink, project));
        EXPECT_NE(dynamic_cast<VDImageDevice*>(d.get()), nullptr);
    }
    EXPECT_EQ(ScratchDir::ReadAll(existing), "keep me");

    KLogger::Instance()->SaveToFile(KString(scratch.Path("log.txt").c_str()));
    const std::string log = ScratchDir::ReadAll(scratch.Path("log.txt"));
    EXPECT_NE(log.find("Could not create image device for HD DVD-R disc type."), std::string::npos) << log;
    EXPECT_NE(log.find("Could not create image device for UNKNOWN disc type."), std::string::npos) << log;
}

// A BD-R whose first session stopped before its first sector (an empty
// image, a side file that formats the medium and records nothing) is the
// blank BD-R it is, whatever the medium asked for; the next job formats it
// again and writes its first session.
TEST(ImageDeviceFactory, AnImageWhoseSideFileRecordsNoSessionIsABlankBDR)
{
    ScratchDir scratch;
    const KString image(scratch.Path("disc.img").c_str());
    {
        BDRImageDevice stopped(image);
        ASSERT_TRUE(stopped.FormatUnit(nullptr));
    }
    ASSERT_EQ(0u, std::filesystem::file_size(scratch.Path("disc.img")));
    const auto recorder = [&](std::uint8_t medium) -> std::unique_ptr<MMDevice> {
        try {
            return std::unique_ptr<MMDevice>(CreateImageDevice(image, true, MediumType(medium), nullptr, true));
        } catch (const KException& e) {
            ADD_FAILURE() << "refused with " << e.GetCode();
            return nullptr;
        }
    };
    for (const std::uint8_t medium : {MediumType::kCDRW, MediumType::kDVDR, MediumType::kBDR}) {
        SCOPED_TRACE(int(medium));
        const std::unique_ptr<MMDevice> d = recorder(medium);
        const auto* blank = dynamic_cast<const BDRImageDevice*>(d.get());
        ASSERT_NE(blank, nullptr);
        EXPECT_TRUE(blank->GetTracks().empty());
    }
    const std::unique_ptr<MMDevice> next = recorder(MediumType::kBDR);
    ASSERT_EQ(0, next->PrepareExclusiveUse());
    ASSERT_TRUE(next->FormatUnit(nullptr));
    ASSERT_TRUE(WriteRun(*next, 0, 32, 0x11));
    EXPECT_EQ(0, next->CompleteWriting());
    EXPECT_EQ(31u, BDRImageDevice(image).GetTracks().at(0).lastRecorded);
}

// The path checks before a burn say which recorder writes a cue sheet or a
// side file, which ".bin" path no BIN can hold and which image is continued:
// they must agree with the recorder the factory makes for the same path,
// medium and project.
TEST(ImageDeviceFactory, TheCueSheetRulesAgreeWithTheRecorderMade)
{
    ScratchDir scratch;
    const std::uint8_t media[] = {MediumType::kCDR,       MediumType::kCDRW, MediumType::kDVDR,
                                  MediumType::kDVDPlusRW, MediumType::kBDRE, MediumType::kBDR};
    const int projects[] = {QLN_PROJECT_NONE,           QLN_PROJECT_ISO,       QLN_PROJECT_AUDIO, QLN_PROJECT_VIDEO_CD,
                            QLN_PROJECT_SUPER_VIDEO_CD, QLN_PROJECT_MIXED_MODE};
    for (const char* name : {"x.bin", "x.BIN", "x.iso", "x"}) {
        const KString path(scratch.Path(name).c_str());
        for (const std::uint8_t medium : media) {
            for (const int project : projects) {
                SCOPED_TRACE(std::string(name) + " " + std::to_string(medium) + " " + std::to_string(project));
                std::unique_ptr<MMDevice> d(CreateProjectImageDevice(path, true, MediumType(medium), nullptr, project));
                ASSERT_NE(d, nullptr);
                const bool cueBin = dynamic_cast<CueBinImageDevice*>(d.get()) != nullptr;
                EXPECT_EQ(WritesCueSheet(path, MediumType(medium), project), cueBin);
                const bool binPath = ImageExtension(name) == "bin";
                EXPECT_EQ(IsBinPathForOtherMedium(path, MediumType(medium), project), binPath && !cueBin);
                const auto* bdr = dynamic_cast<BDRImageDevice*>(d.get());
                const KString side = cueBin ? static_cast<CueBinImageDevice*>(d.get())->GetCuePath()
                                            : (bdr != nullptr ? bdr->GetSidePath() : KString());
                EXPECT_EQ(SideFileOf(path, MediumType(medium), project), side);
                EXPECT_FALSE(ContinuesImage(path, MediumType(medium), project));
            }
        }
    }
    // A BD-R image with its side file is continued, by the recorder that
    // wrote it; without the side file an existing image is only read, and
    // so is one the side file does not record (a blank BD-R's image is
    // empty).
    const std::string image = scratch.Write("old.iso", std::string(2048, 'o'));
    const KString path(image.c_str());
    const auto foreignSide = [&path] {
        KString foreign;
        ContinuesImage(path, MediumType(MediumType::kBDR), QLN_PROJECT_ISO, &foreign);
        return foreign;
    };
    EXPECT_FALSE(ContinuesImage(path, MediumType(MediumType::kBDR), QLN_PROJECT_ISO));
    scratch.Write("old.bdi", std::string(24, '\0'));  // a well-formed side file: a blank BD-R
    EXPECT_FALSE(ContinuesImage(path, MediumType(MediumType::kBDR), QLN_PROJECT_ISO));
    EXPECT_EQ(foreignSide(), KString(scratch.Path("old.bdi").c_str()));
    scratch.Write("old.iso", "");
    EXPECT_TRUE(ContinuesImage(path, MediumType(MediumType::kBDR), QLN_PROJECT_ISO));
    EXPECT_EQ(foreignSide(), KString());
    EXPECT_FALSE(ContinuesImage(path, MediumType(MediumType::kBDRE), QLN_PROJECT_ISO));
    EXPECT_FALSE(ContinuesImage(path, MediumType(MediumType::kBDR), QLN_PROJECT_AUDIO));
    std::unique_ptr<MMDevice> d(
            CreateProjectImageDevice(path, true, MediumType(MediumType::kBDR), nullptr, QLN_PROJECT_ISO));
    EXPECT_NE(dynamic_cast<BDRImageDevice*>(d.get()), nullptr);
}

}  // namespace
