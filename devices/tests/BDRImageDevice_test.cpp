// The BD-R pseudo-overwrite image recorder: its side file, formatting,
// reservations, appends and replacements, and side files it must not trust.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "devices/image/BDRImageDevice.h"
#include "devices/image/BDRJournal.h"
#include "devices/image/BDRNames.h"
#include "devices/image/BDRStoppedJobs.h"
#include "devices/image/BDRWriteBound.h"
#include "devices/image/ImageDeviceFactory.h"
#include "devices/image/VDImageDevice.h"
#include "devices/media/DiscReplies.h"
#include "devices/media/MediaInfo.h"
#include "events/sink/CallBacks.h"
#include "foundation/ByteOrder.h"
#include "foundation/KException.h"
#include "foundation/KFile.h"
#include "foundation/KLogger.h"
#include "foundation/ResultCode.h"
#include "testing/devices/SensePair.h"
#include "testing/support/ForkAlone.h"
#include "testing/support/NoHoleFiles.h"
#include "testing/support/ScratchDir.h"
#include "testing/support/SystemCallFilter.h"

using namespace DrvLib;

namespace {

// The library's renameat(2) in this program renames, then runs
// afterRenamedOver once where it put a file at the name renamedOver.
std::string renamedOver;
std::function<void()> afterRenamedOver;

}  // namespace

extern "C" int renameat(int oldFolder, const char* oldName, int newFolder, const char* newName)
{
    const int renamed = static_cast<int>(syscall(SYS_renameat2, oldFolder, oldName, newFolder, newName, 0));
    if (renamed == 0 && afterRenamedOver && renamedOver == newName)
        std::exchange(afterRenamedOver, {})();
    return renamed;
}

namespace {

std::vector<std::uint8_t> Cluster(std::uint8_t fill) { return std::vector<std::uint8_t>(32 * 2048, fill); }

bool WriteCluster(MMDevice& d, std::uint32_t cluster, std::uint8_t fill)
{
    auto data = Cluster(fill);
    CommandBuffer buffer(data.data(), static_cast<std::uint32_t>(data.size()));
    return d.Write10(cluster * 32, 32, &buffer);
}

// The bytes of an image with the mark of its recorded state (in the sector
// at byte at) taken out: zeros there, as the medium holds.
std::string WithoutMark(std::string bytes, std::size_t at)
{
    constexpr char kMark[] = "QLN BD-R MARK";
    EXPECT_EQ(0, bytes.compare(at, sizeof kMark - 1, kMark)) << "no mark at " << at;
    if (bytes.compare(at, sizeof kMark - 1, kMark) == 0)
        std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(at), 2048, '\0');
    return bytes;
}

// The first byte of each sector of [lba, lba + count).
std::vector<std::uint8_t> FirstBytes(MMDevice& d, std::uint32_t lba, std::uint16_t count)
{
    std::vector<std::uint8_t> data(count * 2048u);
    CommandBuffer buffer(data.data(), static_cast<std::uint32_t>(data.size()));
    EXPECT_TRUE(d.Read10(lba, count, &buffer));
    std::vector<std::uint8_t> firsts;
    for (std::uint16_t i = 0; i < count; ++i)
        firsts.push_back(data[i * 2048u]);
    return firsts;
}

void WriteSide(const std::string& path, const std::vector<std::uint32_t>& words)
{
    std::vector<std::uint8_t> bytes(words.size() * 4);
    for (std::size_t i = 0; i < words.size(); ++i)
        StoreLE32(bytes.data() + 4 * i, words[i]);
    qlntest::WriteFile(path, bytes.data(), bytes.size());
}

// The recorder a job writes to, taking the image at path when the job
// begins.
std::unique_ptr<MMDevice> JobRecorder(const std::string& path)
{
    return std::unique_ptr<MMDevice>(
            CreateImageDevice(KString(path.c_str()), true, MediumType(MediumType::kBDR), nullptr, true));
}

// A first session into the image at path, formatted first: clusters 0 to
// count - 1 (fills 1 to count), then what more writes.
void FirstSession(const std::string& path, std::uint8_t count, const std::function<void(MMDevice&)>& more = {})
{
    const std::unique_ptr<MMDevice> first = JobRecorder(path);
    ASSERT_EQ(0, first->PrepareExclusiveUse());
    ASSERT_TRUE(first->FormatUnit(nullptr));
    for (std::uint8_t c = 0; c < count; ++c)
        ASSERT_TRUE(WriteCluster(*first, c, static_cast<std::uint8_t>(c + 1)));
    if (more)
        more(*first);
    ASSERT_EQ(0, first->CompleteWriting());
}

TEST(BDRImageDevice, SideFileBesideTheImage)
{
    EXPECT_EQ(BDRNames::SidePathOf(KString("/data/disc.iso")), KString("/data/disc.bdi"));
    EXPECT_EQ(BDRNames::SidePathOf(KString("/data/disc")), KString("/data/disc.bdi"));
    EXPECT_EQ(BDRNames::SidePathOf(KString("/data/v1.2/disc")), KString("/data/v1.2/disc.bdi"));
    EXPECT_EQ(BDRNames::SidePathOf(KString()), KString());
}

TEST(BDRImageDevice, FormatAppendOverwriteAndReserve)
{
    ScratchDir scratch;
    const KString path(scratch.Path("disc.iso").c_str());
    {
        BDRImageDevice d(path);
        EXPECT_EQ(MediumType::kBDR, d.GetMediumType().GetCode());
        EXPECT_TRUE(d.IsPOWFeatureCurrent());
        ASSERT_TRUE(d.FormatUnit(nullptr));
        EXPECT_FALSE(d.FormatUnit(nullptr));
        EXPECT_EQ(std::make_pair(0x30, 0x10), qlntest::SensePair(d));
        std::uint32_t last = 0, length = 0;
        ASSERT_TRUE(d.ReadCapacity(&last, &length));
        EXPECT_EQ(3199999u, last);
        TrackInformation track;
        ASSERT_TRUE(ReadTrackInfo(d, 1, &track));
        EXPECT_EQ(0u, track.Start());
        EXPECT_EQ(3200000u, track.Size());
        EXPECT_TRUE(track.NextWritableValid());
        EXPECT_EQ(0u, track.NextWritable());
        EXPECT_EQ(32u, track.Field(20));

        ASSERT_TRUE(WriteCluster(d, 0, 1));
        ASSERT_TRUE(WriteCluster(d, 1, 2));
        ASSERT_TRUE(ReadTrackInfo(d, 1, &track));
        EXPECT_EQ(63u, track.LastRecorded());
        EXPECT_EQ(64u, track.NextWritable());
        for (std::uint8_t c = 2; c < 10; ++c)
            ASSERT_TRUE(WriteCluster(d, c, static_cast<std::uint8_t>(c + 1)));
        EXPECT_FALSE(WriteCluster(d, 12, 9));  // beyond the next writable cluster
        EXPECT_EQ(std::make_pair(0x21, 0x00), qlntest::SensePair(d));

        // Cluster 0 again: the new data go to cluster 10 and reads follow.
        ASSERT_TRUE(WriteCluster(d, 0, 0x55));
        ASSERT_EQ(1u, d.GetReplacements().size());
        EXPECT_EQ(0u, d.GetReplacements()[0].overwritten);
        EXPECT_EQ(10u, d.GetReplacements()[0].replacement);
        EXPECT_EQ(std::vector<std::uint8_t>(32, 0x55), FirstBytes(d, 0, 32));
        // A read across two clusters follows each one.
        std::vector<std::uint8_t> across(16, 0x55);
        across.insert(across.end(), 16, 2);
        EXPECT_EQ(across, FirstBytes(d, 16, 32));

        ASSERT_TRUE(d.ReserveTrack(3200, true));
        ASSERT_EQ(2u, d.GetTracks().size());
        EXPECT_EQ(100u, d.GetTracks()[0].clusters);
        EXPECT_EQ(100u, d.GetTracks()[1].startCluster);
        EXPECT_EQ(99900u, d.GetTracks()[1].clusters);
        EXPECT_FALSE(d.ReserveTrack(3201, true));
        EXPECT_FALSE(d.ReserveTrack(64, true));  // not beyond the next writable cluster
    }
    // The state lives in the side file; the image holds the newest data at
    // each address.
    BDRImageDevice again(path);
    EXPECT_EQ(2u, again.GetTracks().size());
    ASSERT_EQ(1u, again.GetReplacements().size());
    EXPECT_EQ(std::vector<std::uint8_t>(32, 0x55), FirstBytes(again, 0, 32));
    const std::string image = ScratchDir::ReadAll(scratch.Path("disc.iso"));
    EXPECT_EQ(0x55, image.at(0));
}

// The medium tells its room as a BD-R does: blank, one empty session whose
// track over the whole medium is free from address 0; formatted, each track
// its free sectors behind its next writable address. The media queries then
// give the capacity, the first open track's next writable address and the
// free sectors of all its tracks (a session leaves several open).
TEST(BDRImageDevice, TheMediumTellsItsRoomAsABDRDoes)
{
    ScratchDir scratch;
    BDRImageDevice d(KString(scratch.Path("disc.iso").c_str()));
    DiscInformation disc;
    ASSERT_TRUE(ReadDiscInfo(d, &disc));
    EXPECT_EQ(DiscInformation::kDiscEmpty, disc.DiscStatus());
    EXPECT_EQ(1u, disc.SessionsField());
    EXPECT_EQ(1u, disc.LastTrackField());
    TrackInformation blank;
    ASSERT_TRUE(ReadTrackInfo(d, 1, &blank));
    EXPECT_EQ(3200000u, blank.FreeBlocks());
    EXPECT_FALSE(blank.LastRecordedValid());
    TrackInformation track;
    EXPECT_FALSE(ReadTrackInfo(d, 2, &track));
    const auto expectRoom = [&d](std::uint32_t capacity, std::uint32_t next, std::uint32_t free) {
        MediaInfo info;
        ASSERT_EQ(0, GetMediaInfo(d, &info));
        EXPECT_EQ(capacity, info.capacity);
        EXPECT_EQ(next, info.nextWritableSector);
        EXPECT_EQ(free, info.freeSectors);
    };
    expectRoom(3200000, 0, 3200000);

    // The track the format makes, as the blank medium showed it; then
    // tracks of 100 and 99900 clusters, the first written up to cluster 10.
    ASSERT_TRUE(d.FormatUnit(nullptr));
    ASSERT_TRUE(ReadTrackInfo(d, 1, &track));
    EXPECT_EQ(0, std::memcmp(blank.raw, track.raw, sizeof track.raw));
    for (std::uint8_t c = 0; c < 10; ++c)
        ASSERT_TRUE(WriteCluster(d, c, c));
    ASSERT_TRUE(d.ReserveTrack(3200, true));
    ASSERT_TRUE(ReadTrackInfo(d, 1, &track));
    EXPECT_EQ(90u * 32, track.FreeBlocks());
    ASSERT_TRUE(ReadTrackInfo(d, 2, &track));
    EXPECT_EQ(99900u * 32, track.FreeBlocks());
    expectRoom(3200000, 320, 3200000 - 320);
    // The first track full: the second one's room is all there is.
    for (std::uint8_t c = 10; c < 100; ++c)
        ASSERT_TRUE(WriteCluster(d, c, c));
    ASSERT_TRUE(ReadTrackInfo(d, 1, &track));
    EXPECT_FALSE(track.NextWritableValid());
    EXPECT_EQ(0u, track.FreeBlocks());
    expectRoom(3200000, 3200, 3200000 - 3200);
}

// The end of a job: completing saves what the job recorded in the side
// file; a failed job removes the image and side file it created, and keeps
// an image it continued as the sessions before it left it.
TEST(BDRImageDevice, CompletingSavesTheSideFileDiscardingRemovesWhatItCreated)
{
    ScratchDir scratch;
    const KString kept(scratch.Path("kept.iso").c_str());
    {
        BDRImageDevice d(kept);
        ASSERT_TRUE(d.FormatUnit(nullptr));
        ASSERT_TRUE(WriteCluster(d, 0, 1));
        ASSERT_TRUE(WriteCluster(d, 1, 2));
        EXPECT_EQ(0, d.CompleteWriting());
    }
    {
        BDRImageDevice continued(kept);
        ASSERT_EQ(1u, continued.GetTracks().size());
        EXPECT_EQ(63u, continued.GetTracks()[0].lastRecorded);
        ASSERT_TRUE(WriteCluster(continued, 0, 3));
        continued.DiscardWriting();
    }
    // The replacement of the failed job is not recorded, and cluster 0 still
    // holds the first job's data, at its own address too; the mark of that
    // state lies behind.
    EXPECT_EQ(2u * 65536 + 2048, ScratchDir::ReadAll(scratch.Path("kept.iso")).size());
    BDRImageDevice after(kept);
    EXPECT_TRUE(after.GetReplacements().empty());
    EXPECT_EQ(std::vector<std::uint8_t>(32, 1), FirstBytes(after, 0, 32));
    EXPECT_EQ(1, ScratchDir::ReadAll(scratch.Path("kept.iso")).at(0));

    // Until a job's session is recorded, the image with the side file in
    // place reads as before it (as after a crash); once it is, the replaced
    // cluster's newest data stands at its own address too.
    {
        const std::unique_ptr<MMDevice> continued = JobRecorder(scratch.Path("kept.iso"));
        ASSERT_EQ(0, continued->PrepareExclusiveUse());
        ASSERT_TRUE(WriteCluster(*continued, 0, 4));
        ASSERT_TRUE(WriteCluster(*continued, 3, 5));  // appended behind the replacement (cluster 2)
        EXPECT_EQ(std::vector<std::uint8_t>(32, 4), FirstBytes(*continued, 0, 32));
        BDRImageDevice meanwhile(kept);
        EXPECT_EQ(std::vector<std::uint8_t>(32, 1), FirstBytes(meanwhile, 0, 32));
        EXPECT_EQ(1, ScratchDir::ReadAll(scratch.Path("kept.iso")).at(0));
        EXPECT_EQ(0, continued->CompleteWriting());
    }
    BDRImageDevice recorded(kept);
    EXPECT_EQ(1u, recorded.GetReplacements().size());
    EXPECT_EQ(std::vector<std::uint8_t>(32, 4), FirstBytes(recorded, 0, 32));
    EXPECT_EQ(std::vector<std::uint8_t>(32, 5), FirstBytes(recorded, 96, 32));
    EXPECT_EQ(4, ScratchDir::ReadAll(scratch.Path("kept.iso")).at(0));

    BDRImageDevice failed(KString(scratch.Path("failed.iso").c_str()));
    ASSERT_TRUE(failed.FormatUnit(nullptr));
    ASSERT_TRUE(WriteCluster(failed, 0, 1));
    failed.DiscardWriting();
    EXPECT_FALSE(std::filesystem::exists(scratch.Path("failed.iso")));
    EXPECT_FALSE(std::filesystem::exists(scratch.Path("failed.bdi")));
}

// The side file is rewritten whole beside the image: a link put at its path
// while the recorder works is replaced, its target left as it was, and the
// side file reads back.
TEST(BDRImageDevice, ALinkPutAtTheSideFileIsReplacedNotFollowed)
{
    ScratchDir scratch;
    const std::string victim = scratch.Write("victim.txt", "keep me");
    const KString image(scratch.Path("linked.iso").c_str());
    {
        BDRImageDevice d(image);
        ASSERT_TRUE(d.FormatUnit(nullptr));
        ASSERT_TRUE(WriteCluster(d, 0, 1));
        std::filesystem::remove(scratch.Path("linked.bdi"));
        std::filesystem::create_symlink(victim, scratch.Path("linked.bdi"));
        EXPECT_EQ(0, d.CompleteWriting());
    }
    EXPECT_EQ(ScratchDir::ReadAll(victim), "keep me");
    EXPECT_FALSE(std::filesystem::is_symlink(scratch.Path("linked.bdi")));
    BDRImageDevice again(image);
    ASSERT_EQ(1u, again.GetTracks().size());
    EXPECT_EQ(31u, again.GetTracks()[0].lastRecorded);
    // No temporary file is left beside them.
    EXPECT_EQ(scratch.Names(), (std::vector<std::string>{"linked.bdi", "linked.iso", "victim.txt"}));
}

// Replacements take a track's free clusters, then the spare area's; with
// neither left the write fails and nothing is written past them.
TEST(BDRImageDevice, AFullSpareAreaRefusesTheOverwrite)
{
    ScratchDir scratch;
    // One track of 3 clusters (the first recorded), a spare area of 1
    // cluster.
    WriteSide(scratch.Path("full.bdi"), {1, 0, 3, 31, 1, 4, 1, 0xFFFFFFFF, 4, 0});
    scratch.Write("full.iso", std::string(65536, '\0'));
    BDRImageDevice d(KString(scratch.Path("full.iso").c_str()));
    ASSERT_EQ(1u, d.GetTracks().size());
    ASSERT_TRUE(WriteCluster(d, 1, 1));
    ASSERT_TRUE(WriteCluster(d, 2, 2));
    ASSERT_TRUE(WriteCluster(d, 1, 3));  // into the spare area
    EXPECT_EQ(4u, d.GetReplacements().at(0).replacement);
    EXPECT_FALSE(WriteCluster(d, 2, 4));
    EXPECT_EQ(std::make_pair(0x32, 0x00), qlntest::SensePair(d));
    EXPECT_EQ(std::vector<std::uint8_t>(32, 2), FirstBytes(d, 64, 32));
}

// The first byte of each of the first count clusters, read through d.
std::vector<std::uint8_t> ClusterFirsts(MMDevice& d, std::uint32_t count)
{
    std::vector<std::uint8_t> firsts;
    for (std::uint32_t c = 0; c < count; ++c)
        firsts.push_back(FirstBytes(d, c * 32, 1).at(0));
    return firsts;
}

// A file's allocated bytes (its holes left out).
std::uint64_t Allocated(const std::string& path)
{
    struct stat info {};
    return stat(path.c_str(), &info) == 0 ? static_cast<std::uint64_t>(info.st_blocks) * 512 : 0;
}

using Writes = std::vector<std::pair<std::uint32_t, std::uint8_t>>;

// A second session of the image of six clusters (fills 1 to 6): clusters 1,
// 3 and 5 overwritten (their replacements go to clusters 6 to 8, and their
// copies to their own addresses in that order), cluster 9 appended; or the
// writes given. Completed under a file size limit of limit bytes (0: none),
// which stops it at the first write at or past it. The answer of its
// completion (-1: the job did not begin, -2: a write failed). killed: the
// process ends there at once, as a kill at that write would leave it (the
// library's writes fail with EFBIG rather than raise SIGXFSZ, so the limit
// alone ends no process): nothing of the job is discarded nor closed.
int SecondSession(const std::string& image, rlim_t limit, bool killed = false,
                  const Writes& writes = {{1, 0x21}, {3, 0x23}, {5, 0x25}, {9, 0x30}})
{
    const std::unique_ptr<MMDevice> job = JobRecorder(image);
    if (job->PrepareExclusiveUse() != 0)
        return -1;
    for (const auto& [cluster, fill] : writes) {
        if (!WriteCluster(*job, cluster, fill))
            return -2;
    }
    rlimit had{};
    getrlimit(RLIMIT_FSIZE, &had);
    rlimit lowered = had;
    lowered.rlim_cur = limit != 0 ? limit : had.rlim_cur;
    setrlimit(RLIMIT_FSIZE, &lowered);
    const int code = job->CompleteWriting();
    if (killed)
        _exit(code == 0 ? 0 : 1);
    setrlimit(RLIMIT_FSIZE, &had);
    if (code != 0)
        job->DiscardWriting();
    return code;
}

// The side file is the journal of the copies a recorded session needs: a
// session stopped anywhere (a write that fails there, or the process killed
// there) reads as exactly one recorded state, the sessions before it until
// its side file is in place, itself from then on, through this recorder
// and through the image-file drive. The completion answers which: success
// once the side file is in place, even when a copy then fails. The next
// job that takes the image makes the copies, so that the plain image holds
// that state too, and frees what a session that was not recorded wrote.
TEST(BDRImageDevice, ASessionStoppedAnywhereReadsAsOneRecordedState)
{
    const std::vector<std::uint8_t> before{1, 2, 3, 4, 5, 6};
    const std::vector<std::uint8_t> after{1, 0x21, 3, 0x23, 5, 0x25};
    const struct {
        const char* name;
        rlim_t limit;  // the first byte of the image that cannot be written (0: none)
        bool recorded;
    } stops[] = {
            {"before its side file is in place", 16, false},
            {"before the first copy", 1 * 65536, true},
            {"before the second copy", 3 * 65536, true},
            {"before the third copy", 5 * 65536, true},
            {"after every copy", 0, true},
    };
    for (const auto& stop : stops) {
        for (const bool killed : {false, true}) {
            SCOPED_TRACE(std::string(stop.name) + (killed ? ", killed" : ", failing"));
            ScratchDir scratch;
            const std::string image = scratch.Path("disc.img");
            {
                BDRImageDevice first(KString(image.c_str()));
                ASSERT_TRUE(first.FormatUnit(nullptr));
                for (std::uint8_t c = 0; c < 6; ++c)
                    ASSERT_TRUE(WriteCluster(first, c, static_cast<std::uint8_t>(c + 1)));
                ASSERT_EQ(0, first.CompleteWriting());
            }
            const std::uint64_t allocated = Allocated(image);
            if (killed) {
                const pid_t child = qlntest::ForkAlone();
                if (child == 0)
                    _exit(SecondSession(image, stop.limit, true) == 0 ? 0 : 1);
                int status = 0;
                ASSERT_EQ(child, waitpid(child, &status, 0));
                ASSERT_TRUE(WIFEXITED(status)) << status;
                EXPECT_EQ(stop.recorded, WEXITSTATUS(status) == 0) << status;
            } else {
                const auto ignored = std::signal(SIGXFSZ, SIG_IGN);
                const int code = SecondSession(image, stop.limit);
                std::signal(SIGXFSZ, ignored);
                EXPECT_EQ(stop.recorded, code == 0) << code;
            }
            const std::vector<std::uint8_t>& state = stop.recorded ? after : before;
            {
                BDRImageDevice recorder(KString(image.c_str()));
                EXPECT_EQ(state, ClusterFirsts(recorder, 6));
                VDImageDevice drive(KString(image.c_str()), false);
                EXPECT_EQ(state, ClusterFirsts(drive, 6));
            }
            const std::unique_ptr<MMDevice> next = JobRecorder(image);
            ASSERT_EQ(0, next->PrepareExclusiveUse());
            ASSERT_EQ(0, next->CompleteWriting());
            const std::string bytes = ScratchDir::ReadAll(image);
            for (std::uint32_t c = 0; c < 6; ++c)
                EXPECT_EQ(state[c], bytes.at(c * 65536u)) << c;
            if (!stop.recorded) {
                // Nothing of the session is left in the image, nor of its
                // room: the mark of the state before it again.
                const std::string rest = WithoutMark(bytes, 6 * 65536u).substr(6 * 65536u);
                EXPECT_EQ(std::string::npos, rest.find_first_not_of('\0'));
                EXPECT_LE(Allocated(image), allocated);
            }
            EXPECT_EQ(scratch.Names(), (std::vector<std::string>{"disc.bdi", "disc.img"}));
        }
    }
}

// A first session stopped (its process killed) once its job took the new
// image, before the format, leaves the blank BD-R the image and its side
// file record, which the next job continues as a first session, removing
// the room the stopped job secured for its side file. A job that ends
// there leaves nothing.
TEST(BDRImageDevice, AFirstSessionStoppedBeforeItsFormatLeavesABlankBDR)
{
    ScratchDir scratch;
    const std::string image = scratch.Path("disc.img");
    {
        const std::unique_ptr<MMDevice> ended = JobRecorder(image);
        ASSERT_EQ(0, ended->PrepareExclusiveUse());
        ASSERT_EQ(0, ended->CompleteWriting());
        ASSERT_TRUE(std::filesystem::is_empty(scratch.Path("")));
    }
    const pid_t child = qlntest::ForkAlone();
    if (child == 0) {
        const std::unique_ptr<MMDevice> stopped = JobRecorder(image);
        _exit(stopped->PrepareExclusiveUse());
    }
    int status = 0;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    ASSERT_TRUE(ContinuesImage(KString(image.c_str()), MediumType(MediumType::kBDR), QLN_PROJECT_BLURAY));

    const std::unique_ptr<MMDevice> next = JobRecorder(image);
    ASSERT_NE(nullptr, dynamic_cast<BDRImageDevice*>(next.get()));
    ASSERT_EQ(0, next->PrepareExclusiveUse());
    ASSERT_TRUE(next->FormatUnit(nullptr));
    ASSERT_TRUE(WriteCluster(*next, 0, 0x11));
    ASSERT_EQ(0, next->CompleteWriting());
    BDRImageDevice recorded(KString(image.c_str()));
    EXPECT_EQ(std::vector<std::uint8_t>{0x11}, ClusterFirsts(recorded, 1));
    EXPECT_EQ(scratch.Names(), (std::vector<std::string>{"disc.bdi", "disc.img"}));
}

// Where fallocate(2) is refused (a sandbox's filter answers EPERM or
// ENOSYS), a BD-R session secures its side file's room by writing it and is
// recorded; what a failed session wrote, and what a killed one left, are
// overwritten with zeros, as no hole can be punched, or cut off with the
// image's tail: all of it, also behind long runs of zeros.
TEST(BDRImageDevice, SessionsGoOnWhereAllocatingIsRefused)
{
    for (const int refusal : {EPERM, ENOSYS}) {
        SCOPED_TRACE(refusal);
        ScratchDir scratch;
        const std::string image = scratch.Path("disc.img");
        const int status = qlntest::RunRefusing({{SYS_fallocate, refusal}}, [&] {
            // Clusters 0 and 1, and 300 in a track reserved there: the image
            // is 301 clusters long, and the clusters between are unrecorded.
            {
                const std::unique_ptr<MMDevice> first = JobRecorder(image);
                if (first->PrepareExclusiveUse() != 0 || !first->FormatUnit(nullptr) || !WriteCluster(*first, 0, 1) ||
                    !WriteCluster(*first, 1, 2) || !first->ReserveTrack(300 * 32, true) ||
                    !WriteCluster(*first, 300, 3) || first->CompleteWriting() != 0)
                    return 1;
            }
            {
                const std::unique_ptr<MMDevice> failed = JobRecorder(image);
                if (failed->PrepareExclusiveUse() != 0 || !WriteCluster(*failed, 2, 4))
                    return 2;
                failed->DiscardWriting();
            }
            if (ScratchDir::ReadAll(image).compare(2 * 65536, 13, "QLN BD-R MARK") != 0)
                return 3;
            const pid_t killed = qlntest::ForkAlone();
            if (killed == 0) {
                // Into both tracks; in the first, more than 16 MiB of zeros
                // before its last cluster.
                const std::unique_ptr<MMDevice> stopped = JobRecorder(image);
                std::vector<std::uint8_t> zeros(257 * 65536);
                CommandBuffer run(zeros.data(), static_cast<std::uint32_t>(zeros.size()));
                _exit(stopped->PrepareExclusiveUse() == 0 && WriteCluster(*stopped, 2, 5) &&
                                      stopped->Write10(3 * 32, 257 * 32, &run) && WriteCluster(*stopped, 3 + 257, 6) &&
                                      WriteCluster(*stopped, 301, 7)
                              ? 0
                              : 1);
            }
            int stopped = 0;
            if (waitpid(killed, &stopped, 0) != killed || stopped != 0)
                return 4;
            const std::unique_ptr<MMDevice> next = JobRecorder(image);
            return next->PrepareExclusiveUse() == 0 && next->CompleteWriting() == 0 ? 0 : 5;
        });
        if (status == 77)
            GTEST_SKIP() << "no filter of system calls here";
        ASSERT_EQ(status, 0);
        const std::string bytes = ScratchDir::ReadAll(image);
        ASSERT_EQ(301u * 65536, bytes.size());
        EXPECT_EQ(0, WithoutMark(bytes, 2 * 65536).compare(2 * 65536, 298 * 65536, std::string(298 * 65536, '\0')));
        BDRImageDevice recorded(KString(image.c_str()));
        EXPECT_EQ((std::vector<std::uint8_t>{1, 2}), ClusterFirsts(recorded, 2));
        EXPECT_EQ(std::vector<std::uint8_t>{3}, FirstBytes(recorded, 300 * 32, 1));
    }
}

// A side file whose counts pass its end or whose records contradict each
// other leaves the medium unformatted; nothing is read past the file.
TEST(BDRImageDevice, AContradictorySideFileIsNotTaken)
{
    ScratchDir scratch;
    const std::string side = scratch.Path("bad.bdi");
    const KString image(scratch.Path("bad.iso").c_str());
    const std::vector<std::vector<std::uint32_t>> cases = {
            {0xFFFFFFFF},                                                               // short
            {0x10000000, 0, 0, 0, 0, 0, 0},                                             // track count past the end
            {1, 0, 10, 0xFFFFFFFF, 0, 20, 5, 0xFFFFFFFF, 20, 0x40000000},               // replacement count
            {2, 0, 10, 0xFFFFFFFF, 0, 5, 10, 0xFFFFFFFF, 5, 20, 5, 0xFFFFFFFF, 20, 0},  // overlapping tracks
            {1, 0, 10, 0xFFFFFFFF, 99, 20, 5, 0xFFFFFFFF, 20, 0},                       // writable cluster outside
            {1, 0, 10, 0xFFFFFFFF, 0, 20, 5, 0xFFFFFFFF, 20, 1, 3, 77},                 // replacement outside
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        WriteSide(side, cases[i]);
        BDRImageDevice d(image);
        EXPECT_TRUE(d.GetTracks().empty()) << i;
        std::uint8_t info[kDiscInformationSize];
        ASSERT_TRUE(d.ReadDiscInformation(info));
        EXPECT_EQ(0, info[2] & 3) << i;
    }
}

// A side file that cannot be taken beside an image holding a session (cut
// short, contradicting itself, not a file, gone since the recorder was
// made) never lets a job format over the session: the factory refuses the
// image, for the recorder jobs write to and for reading, whatever the
// medium asked for (the image alone may hold a session's copies in part);
// a recorder
// made before refuses the job that takes the image, and any recorder the
// format; each says which side file and what is wrong. Image and side file
// stay as they were.
TEST(BDRImageDevice, ADamagedSideFileBesideASessionIsRefused)
{
    const struct {
        const char* name;
        int code;
        bool seenByFactory;  // the factory finds a side file there
        std::function<void(const std::string&)> damage;
        const char* what;  // in the log line
    } damages[] = {
            {"cut short", Result::InvalidFileFormat, true,
             [](const std::string& side) { std::filesystem::resize_file(side, 30); }, "contradicts itself"},
            {"overlapping tracks", Result::InvalidFileFormat, true,
             [](const std::string& side) {
                 WriteSide(side, {2, 0, 10, 0xFFFFFFFF, 0, 5, 10, 0xFFFFFFFF, 5, 20, 5, 0xFFFFFFFF, 20, 0});
             },
             "contradicts itself"},
            {"a folder", Result::FileNotOpened, true,
             [](const std::string& side) {
                 std::filesystem::remove(side);
                 std::filesystem::create_directory(side);
             },
             "cannot be read"},
            {"gone", Result::FileNotOpened, false, [](const std::string& side) { std::filesystem::remove(side); },
             "cannot be read"},
    };
    for (const auto& d : damages) {
        SCOPED_TRACE(d.name);
        ScratchDir scratch;
        const std::string image = scratch.Path("disc.img");
        const std::string side = scratch.Path("disc.bdi");
        ASSERT_NO_FATAL_FAILURE(FirstSession(image, 3));
        const std::string bytes = ScratchDir::ReadAll(image);
        CallBacks sink;
        KLogger::Instance()->Clear();
        const std::unique_ptr<MMDevice> madeBefore(
                CreateImageDevice(KString(image.c_str()), true, MediumType(MediumType::kBDR), &sink, true));
        d.damage(side);
        const auto sideNow = [&] {
            return std::filesystem::is_regular_file(side) ? ScratchDir::ReadAll(side)
                                                          : std::to_string(std::filesystem::exists(side));
        };
        const std::string damaged = sideNow();

        for (const auto& [medium, writtenByJobs] : {std::pair{MediumType::kBDR, true}, {MediumType::kCDRW, false}}) {
            try {
                const std::unique_ptr<MMDevice> made(
                        CreateImageDevice(KString(image.c_str()), true, MediumType(medium), &sink, writtenByJobs));
                EXPECT_FALSE(d.seenByFactory) << "made for a damaged side file";
                EXPECT_EQ(nullptr, dynamic_cast<BDRImageDevice*>(made.get()));
            } catch (const KException& e) {
                EXPECT_TRUE(d.seenByFactory);
                EXPECT_EQ(d.code, e.GetCode());
            }
        }
        EXPECT_EQ(d.code, madeBefore->PrepareExclusiveUse());
        BDRImageDevice direct(KString(image.c_str()), &sink);
        EXPECT_FALSE(direct.FormatUnit(nullptr));
        EXPECT_EQ(std::make_pair(0x31, 0x00), qlntest::SensePair(direct));

        EXPECT_EQ(bytes, ScratchDir::ReadAll(image));
        EXPECT_EQ(damaged, sideNow());
        KLogger::Instance()->SaveToFile(KString(scratch.Path("log.txt").c_str()));
        const std::string log = ScratchDir::ReadAll(scratch.Path("log.txt"));
        EXPECT_NE(std::string::npos, log.find("The BD-R side file " + side + " " + d.what)) << log;
    }
}

// The side file with the tag the library before gave it: the digest
// (FNV-1a, 64 bits, its halves added bitwise) of the newest data of its
// first and last recorded clusters in image, in the spare area's record.
std::string TaggedAsBefore(std::string side, const std::string& image)
{
    BDRDiscState state;
    EXPECT_EQ(nullptr, state.Parse(reinterpret_cast<const std::uint8_t*>(side.data()), side.size()));
    std::uint32_t first = 0xFFFFFFFF, last = 0;
    for (const BDRDiscState::Area& t : state.tracks) {
        if (t.lastRecorded != 0xFFFFFFFF) {
            first = std::min(first, t.startCluster);
            last = std::max(last, t.lastRecorded / 32);
        }
    }
    std::uint64_t digest = 0xCBF29CE484222325ull;
    for (const std::uint32_t cluster : {first, last}) {
        const std::string bytes =
                image.substr(std::min<std::size_t>(image.size(), state.Resolve(cluster) * 65536ull), 65536) +
                std::string(65536, '\0');
        for (std::size_t i = 0; i < 65536; ++i)
            digest = (digest ^ static_cast<std::uint8_t>(bytes[i])) * 0x100000001B3ull;
    }
    StoreLE32(reinterpret_cast<std::uint8_t*>(side.data()) + 4 + 16 * state.tracks.size() + 8,
              static_cast<std::uint32_t>(digest ^ (digest >> 32)));
    return side;
}

// The side file as it was written before the tag: the same state without
// it.
std::string Untagged(const std::string& side)
{
    BDRDiscState state;
    EXPECT_EQ(nullptr, state.Parse(reinterpret_cast<const std::uint8_t*>(side.data()), side.size()));
    BDRDiscState untagged;
    untagged.tracks = state.tracks;
    untagged.spare = state.spare;
    untagged.replacements = state.replacements;
    const std::vector<std::uint8_t> bytes = untagged.Bytes();
    return std::string(bytes.begin(), bytes.end());
}

// A side file is that of the image whose name it shares only when the image
// agrees with it: at least as long as what its sessions wrote, no longer
// than the medium, holding the data of its first and last recorded clusters
// (the image it was made for, for a blank medium). Any other image beside
// it is not that BD-R: not continued, never formatted nor written, whatever
// its length; the image it records is, also when copied with its side file
// elsewhere. A side file written before it carried its image's tag is taken
// on its length alone, one tagged as the library before tagged it (its first
// and last recorded clusters) on that tag.
TEST(BDRImageDevice, ASideFileRecordsOnlyItsOwnImage)
{
    ScratchDir scratch;
    const std::string bdr = scratch.Path("W.iso");
    // Cluster 2 replaced into cluster 6.
    ASSERT_NO_FATAL_FAILURE(FirstSession(bdr, 6, [](MMDevice& d) { ASSERT_TRUE(WriteCluster(d, 2, 0x22)); }));
    const std::string recorded = ScratchDir::ReadAll(bdr);
    const std::string side = ScratchDir::ReadAll(scratch.Path("W.bdi"));
    ASSERT_EQ(7u * 65536 + 2048, recorded.size());
    const auto own = [](const std::string& image) {
        return ContinuesImage(KString(image.c_str()), MediumType(MediumType::kBDR), QLN_PROJECT_BLURAY);
    };
    const struct {
        const char* name;
        std::string image;  // beside the side file as "W.img"
        std::string sideFile;
        bool taken;
    } cases[] = {
            {"the image itself, copied", recorded, side, true},
            {"as long, other data", std::string(recorded.size(), 'p'), side, false},
            {"other data in its first cluster only", std::string(65536, 'p') + recorded.substr(65536), side, false},
            {"shorter", recorded.substr(0, 6 * 65536), side, false},
            {"longer than the medium", "", side, false},
            {"a side file with no tag, as long as its sessions", std::string(7 * 65536, 'p'), Untagged(side), true},
            {"a side file with no tag, shorter", recorded.substr(0, 6 * 65536), Untagged(side), false},
            {"a side file tagged as before, the image itself", recorded, TaggedAsBefore(side, recorded), true},
            {"a side file tagged as before, other data", std::string(recorded.size(), 'p'),
             TaggedAsBefore(side, recorded), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir other;
        const std::string image = other.Write("W.img", c.image);
        if (c.image.empty())
            std::filesystem::resize_file(image, (BDRImageDevice::kMaxClusters + 1) * 65536ull);
        const std::uint64_t allocated = Allocated(image);
        other.Write("W.bdi", c.sideFile);
        EXPECT_EQ(c.taken, own(image));
        KString foreign;
        ContinuesImage(KString(image.c_str()), MediumType(MediumType::kBDR), QLN_PROJECT_BLURAY, &foreign);
        EXPECT_EQ(foreign.IsEmpty(), c.taken);
        BDRImageDevice d(KString(image.c_str()));
        EXPECT_EQ(c.taken, !d.GetTracks().empty());
        if (c.taken) {
            // Clusters 1 and 2 in one read, the first since the recorder
            // was made (which opens the image and loads its side file).
            std::vector<std::uint8_t> expected(64, 'p');
            if (c.image == recorded) {
                std::fill(expected.begin(), expected.begin() + 32, 2);
                std::fill(expected.begin() + 32, expected.end(), 0x22);
            }
            EXPECT_EQ(expected, FirstBytes(d, 32, 64));
            continue;
        }
        d.SetWrittenByJobs(true);
        EXPECT_EQ(Result::FileExists, d.PrepareExclusiveUse());
        EXPECT_FALSE(d.FormatUnit(nullptr));
        EXPECT_EQ(std::make_pair(0x31, 0x00), qlntest::SensePair(d));
        EXPECT_EQ(allocated, Allocated(image));
        if (!c.image.empty()) {
            EXPECT_EQ(c.image, ScratchDir::ReadAll(image));
        }
        EXPECT_EQ(c.sideFile, ScratchDir::ReadAll(other.Path("W.bdi")));
    }
    EXPECT_TRUE(own(bdr));
}

// Side file words of tracks one cluster each from cluster 0, all recorded,
// then one open track to the end of the medium, the spare area and the
// replacements given.
std::vector<std::uint32_t> ManyTracks(std::uint32_t fullTracks,
                                      const std::vector<std::pair<std::uint32_t, std::uint32_t>>& replacements)
{
    std::vector<std::uint32_t> words{fullTracks + 1};
    for (std::uint32_t c = 0; c < fullTracks; ++c)
        words.insert(words.end(), {c, 1, c * 32 + 31, 0xFFFFFFFF});
    words.insert(words.end(), {fullTracks, BDRImageDevice::kTrackClusters - fullTracks, 0xFFFFFFFF, fullTracks});
    words.insert(words.end(), {BDRImageDevice::kSpareStart, BDRImageDevice::kSpareClusters, 0xFFFFFFFF,
                               BDRImageDevice::kSpareStart});
    words.push_back(static_cast<std::uint32_t>(replacements.size()));
    for (const auto& [overwritten, replacement] : replacements)
        words.insert(words.end(), {overwritten, replacement});
    return words;
}

// Track numbers are 16-bit where they are reported: 65535 tracks are taken
// and reported whole, more are not taken, and no reservation makes more.
// Each overwrite takes the first track with a cluster left.
TEST(BDRImageDevice, TrackNumbersNeverPassSixteenBits)
{
    ScratchDir scratch;
    const std::string side = scratch.Path("many.bdi");
    const KString image(scratch.Path("many.iso").c_str());
    WriteSide(side, ManyTracks(BDRImageDevice::kMaxTracks, {}));
    ASSERT_TRUE(BDRImageDevice(image).GetTracks().empty());

    WriteSide(side, ManyTracks(BDRImageDevice::kMaxTracks - 1, {{3, BDRImageDevice::kSpareStart}}));
    scratch.Write("many.iso", "");
    std::filesystem::resize_file(scratch.Path("many.iso"), (BDRImageDevice::kMaxTracks - 1) * 65536ull);
    BDRImageDevice d(image);
    ASSERT_EQ(d.GetTracks().size(), BDRImageDevice::kMaxTracks);
    std::uint8_t info[kDiscInformationSize];
    ASSERT_TRUE(d.ReadDiscInformation(info));
    EXPECT_EQ(info[6] | info[11] << 8, 0xFFFF);
    std::uint8_t record[kTrackInformationSize];
    ASSERT_TRUE(d.ReadTrackInformation(0xFFFF, record, 1));
    EXPECT_EQ(record[2] | record[32] << 8, 0xFFFF);
    EXPECT_FALSE(d.ReserveTrack(70000 * 32, true));
    EXPECT_EQ(qlntest::SensePair(d), std::make_pair(0x72, 0x05));

    ASSERT_TRUE(d.OpenImage(2));
    ASSERT_TRUE(WriteCluster(d, 5, 0x22));
    ASSERT_EQ(d.GetReplacements().size(), 2u);
    EXPECT_EQ(d.GetReplacements()[1].overwritten, 5u);
    EXPECT_EQ(d.GetReplacements()[1].replacement, BDRImageDevice::kMaxTracks - 1);  // the open track's first cluster
    EXPECT_EQ(FirstBytes(d, 5 * 32, 1), std::vector<std::uint8_t>{0x22});
}

// A session through a job's recorder at image: the clusters written with
// their fills in order (a recorded cluster is overwritten), after a format
// for a first session. The answer of its completion (-1: the job did not
// begin, -2: a write failed).
int Session(const std::string& image, const Writes& writes, bool first = false)
{
    const std::unique_ptr<MMDevice> job = JobRecorder(image);
    if (job->PrepareExclusiveUse() != 0)
        return -1;
    if (first && !job->FormatUnit(nullptr))
        return -2;
    for (const auto& [cluster, fill] : writes) {
        if (!WriteCluster(*job, cluster, fill))
            return -2;
    }
    return job->CompleteWriting();
}

// The image copied over itself, as a copy and a rename, or a file system
// whose inode numbers change across mounts (exFAT, vfat) would leave it.
void CopyOverItself(const std::string& image)
{
    const std::string copy = image + ".copy";
    std::filesystem::copy_file(image, copy);
    std::filesystem::rename(copy, image);
}

// A blank medium's side file (a first session stopped after its format and
// a write) is its own image's, whatever its inode number, and not that of
// another image whose name shares it. Put back beside the image once that
// holds recorded sessions, it is no side file of that image: the image is
// read as it is and no job writes it.
TEST(BDRImageDevice, ABlankSideFileIsItsImagesAndNeverBesideSessions)
{
    ScratchDir scratch;
    const std::string image = scratch.Path("B.iso");
    const auto own = [](const std::string& path) {
        return ContinuesImage(KString(path.c_str()), MediumType(MediumType::kBDR), QLN_PROJECT_BLURAY);
    };
    const pid_t child = qlntest::ForkAlone();
    if (child == 0) {
        const std::unique_ptr<MMDevice> job = JobRecorder(image);
        _exit(job->PrepareExclusiveUse() == 0 && job->FormatUnit(nullptr) && WriteCluster(*job, 0, 9) ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_TRUE(own(image));
    EXPECT_FALSE(own(scratch.Write("B.img", ScratchDir::ReadAll(image))));
    CopyOverItself(image);
    EXPECT_TRUE(own(image));
    const std::string blank = ScratchDir::ReadAll(scratch.Path("B.bdi"));

    ASSERT_EQ(0, Session(image, {{0, 1}, {1, 2}, {2, 3}}, true));
    ASSERT_EQ(0, Session(image, {{1, 0x21}, {3, 4}}));
    EXPECT_EQ(scratch.Names(), (std::vector<std::string>{"B.bdi", "B.img", "B.iso"}));
    const std::string bytes = ScratchDir::ReadAll(image);
    scratch.Write("B.bdi", blank);
    EXPECT_FALSE(own(image));
    VDImageDevice asItIs(KString(image.c_str()), false);
    EXPECT_EQ((std::vector<std::uint8_t>{1, 0x21, 3, 4}), ClusterFirsts(asItIs, 4));
    EXPECT_LT(Session(image, {{0, 0x77}}, true), 0);
    EXPECT_TRUE(bytes == ScratchDir::ReadAll(image));
}

// A side file records which state of its image it commits. Beside an image
// that holds a later state (a later session recorded, its side file then
// replaced by an older copy, as a backup restored would), it is not that
// image's, whichever library wrote it (this one, the one before with its
// earlier tag, or one before that without a tag): the image is read as it
// is, and no job writes it (the copies the side file records and what it
// leaves unrecorded, freed, would undo the later session). That is so from
// the instant the later session's side file was in place, also when its
// copies were not made yet: what it wrote where the older side file records
// nothing tells it from what a session that was not recorded left. Also
// when what the later session wrote first is zeros and it overwrote only
// clusters the older side file records replacements of (as a session of
// UDF 2.60 that only removes files: the new extents of its metadata file
// and mirror, empty, then the clusters it rewrites), which the older state
// still reads unchanged through its own replacements.
TEST(BDRImageDevice, AnImageHoldingALaterStateThanItsSideFileIsReadAsItIs)
{
    // Session 2 overwrites clusters 1 and 3 (into 6 and 7) and appends 8;
    // session 3 overwrites them again (into 9 and 10), whose replacements
    // session 2's side file records, and appends 11; or, writing zeros
    // first, appends 9 of zeros and overwrites them (into 10 and 11).
    const Writes second{{1, 0x21}, {3, 0x23}, {8, 0x30}};
    const Writes third{{1, 0x31}, {3, 0x33}, {11, 0x40}};
    const Writes zerosFirst{{9, 0}, {1, 0x31}, {3, 0x33}};
    const struct {
        const char* name;
        std::vector<Writes> sessions;  // recorded after the first
        bool stopped;                  // the last one stopped after its side file was in place, before its copies
        std::uint8_t plain[6];         // the first bytes of clusters 0 to 5 of the image read as it is
    } cases[] = {
            {"session 2 recorded, beside the side file of session 1", {second}, false, {1, 0x21, 3, 0x23, 5, 6}},
            {"session 3 recorded, beside the side file of session 2", {second, third}, false, {1, 0x31, 3, 0x33, 5, 6}},
            {"session 2 stopped before its copies, beside the side file of session 1",
             {{{1, 0x21}, {3, 0x23}, {5, 0x25}, {9, 0x30}}},
             true,
             {1, 2, 3, 4, 5, 6}},
            {"session 3 writing zeros first, recorded, beside the side file of session 2",
             {second, zerosFirst},
             false,
             {1, 0x31, 3, 0x33, 5, 6}},
            {"session 3 writing zeros first, stopped before its copies, beside the side file of session 2",
             {second, zerosFirst},
             true,
             {1, 0x21, 3, 0x23, 5, 6}},
    };
    const struct {
        const char* name;
        std::function<std::string(const std::string& side, const std::string& image)> written;
    } writers[] = {
            {"this library's", [](const std::string& side, const std::string&) { return side; }},
            {"the library before's", TaggedAsBefore},
            {"without a tag", [](const std::string& side, const std::string&) { return Untagged(side); }},
    };
    for (const auto& c : cases) {
        for (const auto& writer : writers) {
            SCOPED_TRACE(std::string(c.name) + ", " + writer.name);
            ScratchDir scratch;
            const std::string image = scratch.Path("disc.img");
            const std::string side = scratch.Path("disc.bdi");
            // Clusters 0 to 5, and 300 in a track reserved there, as a file
            // system keeps structures at the medium's end: the image is as
            // long before each later session as after it.
            ASSERT_NO_FATAL_FAILURE(FirstSession(image, 6, [](MMDevice& d) {
                ASSERT_TRUE(d.ReserveTrack(300 * 32, true));
                ASSERT_TRUE(WriteCluster(d, 300, 0x50));
            }));
            std::string older;
            for (std::size_t i = 0; i < c.sessions.size(); ++i) {
                older = writer.written(ScratchDir::ReadAll(side), ScratchDir::ReadAll(image));
                if (c.stopped && i + 1 == c.sessions.size()) {
                    const pid_t child = qlntest::ForkAlone();
                    if (child == 0)
                        _exit(SecondSession(image, 65536, true, c.sessions[i]) == 0 ? 0 : 1);
                    int status = 0;
                    ASSERT_EQ(child, waitpid(child, &status, 0));
                    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
                } else {
                    ASSERT_EQ(0, Session(image, c.sessions[i]));
                }
            }
            const std::string newer = ScratchDir::ReadAll(side);
            // The job that is to write the image next was made before the
            // older side file was put back.
            const std::unique_ptr<MMDevice> madeBefore = JobRecorder(image);
            scratch.Write("disc.bdi", older);
            const std::string bytes = ScratchDir::ReadAll(image);
            const std::uint64_t allocated = Allocated(image);
            const std::vector<std::uint8_t> plain(c.plain, c.plain + 6);
            for (std::uint32_t cluster = 0; cluster < 6; ++cluster)
                ASSERT_EQ(plain[cluster], static_cast<std::uint8_t>(bytes.at(cluster * 65536u))) << cluster;

            KString foreign;
            EXPECT_FALSE(
                    ContinuesImage(KString(image.c_str()), MediumType(MediumType::kBDR), QLN_PROJECT_BLURAY, &foreign));
            EXPECT_EQ(KString(side.c_str()), foreign);
            const std::unique_ptr<MMDevice> reader(
                    CreateImageDevice(KString(image.c_str()), false, MediumType(MediumType::kBDR), nullptr));
            EXPECT_EQ(nullptr, dynamic_cast<BDRImageDevice*>(reader.get()));
            EXPECT_EQ(plain, ClusterFirsts(*reader, 6));
            EXPECT_EQ(Result::FileExists, madeBefore->PrepareExclusiveUse());
            madeBefore->DiscardWriting();
            EXPECT_TRUE(bytes == ScratchDir::ReadAll(image));
            EXPECT_EQ(allocated, Allocated(image));
            EXPECT_TRUE(older == ScratchDir::ReadAll(side));
            // The side file that records that state makes it the BD-R again.
            scratch.Write("disc.bdi", newer);
            EXPECT_TRUE(ContinuesImage(KString(image.c_str()), MediumType(MediumType::kBDR), QLN_PROJECT_BLURAY));
        }
    }
}

// Every file a stopped session left beside an image gets one verdict
// (BDRStoppedJobs): by the image its record names (whatever it is named),
// whose the state it names is, what it tells, and whether its session
// still runs. Beside "W.img" and another image, "\xe9t\xe9.img" (a name
// that is not UTF-8, found by its bytes), a journal that bounds clusters 2
// to 34 of W's state: the files that go, whether the bound counts, and the
// name W's session keeps its journal under.
TEST(BDRImageDevice, EachFileAStoppedSessionLeftGetsOneVerdict)
{
    constexpr std::uint64_t kNobody = 0x1234;
    const std::string other = "\xe9t\xe9.img", otherEarlier = "\xef\xbf\xbdt\xef\xbf\xbd.img";
    const struct {
        const char* name;
        std::string namedFor;  // the image name its file's name is made of
        std::string record;    // the image name its record holds
        int slot;
        char began;            // the state it began on: 'W', 'O' (the other image's), '-' (none's)
        bool writing;          // with its temporary side file
        bool running;          // its session still runs: it holds the journal locked
        bool draft;            // a journal's draft, not yet at its name
        bool goes, bounds;
        int journalSlot;       // of W's next session
    } cases[] = {
            {"W's own", "W.img", "W.img", 0, 'W', false, false, false, true, true, 0},
            {"W's, writing", "W.img", "W.img", 0, 'W', true, false, false, true, true, 0},
            // Of another name: read for its bound, never removed.
            {"W's, the pair renamed from U since", "U.img", "U.img", 0, 'W', false, false, false, false, true, 0},
            {"W's, the pair renamed from U since, writing", "U.img", "U.img", 0, 'W', true, false, false, false, true,
             0},
            {"W's, in the second slot", "W.img", "W.img", 1, 'W', true, false, false, true, true, 0},
            {"W's, its session running", "W.img", "W.img", 0, 'W', true, true, false, false, true, 1},
            {"the other image's, renamed from W since", "W.img", "W.img", 0, 'O', true, false, false, false, false, 1},
            {"the other image's under its name's earlier form", otherEarlier, otherEarlier, 0, 'O', false, false, false,
             false, false, 0},
            {"the other image's under its own name", other, other, 0, 'O', false, false, false, false, false, 0},
            {"none's, named for W", "W.img", "W.img", 0, '-', true, false, false, true, false, 0},
            {"none's, named for another name", "U.img", "U.img", 0, '-', true, false, false, false, false, 0},
            {"none's, named for the other image", otherEarlier, otherEarlier, 0, '-', true, false, false, false, false,
             0},
            {"an image's not in the folder, under W's name", "W.img", "U.img", 0, '-', true, false, false, true, false,
             0},
            {"an image's not in the folder, under each of W's names", "W.img", "U.img", 3, '-', false, false, false,
             true, false, 0},
            {"W's draft", "W.img", "W.img", 0, 'W', false, false, true, true, false, 0},
            {"W's draft, its session running", "W.img", "W.img", 0, 'W', false, true, true, false, false, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir scratch;
        const std::string image = scratch.Path("W.img");
        FirstSession(image, 2);
        FirstSession(scratch.Path(other), 3);
        const auto sealOf = [&](const std::string& path) {
            BDRDiscState state;
            KFile file;
            EXPECT_TRUE(file.OpenRegular(KString(path.c_str())));
            EXPECT_EQ(BDRImageDevice::Side::Own,
                      BDRImageDevice::ReadSideFile(KString(path.c_str()), -1, -1, state, nullptr));
            return std::make_pair(state.Seal(fileno(file.GetHandle())), state);
        };
        const auto [sealW, stateW] = sealOf(image);
        const std::uint64_t began = c.began == 'W' ? sealW : c.began == 'O' ? sealOf(scratch.Path(other)).first : kNobody;
        const std::string journal = BDRJournal::NameOf(c.namedFor, c.slot);
        const std::string name = c.draft ? BDRJournal::DraftNameOf(journal) : journal;
        std::vector<std::uint8_t> bytes(BDRWriteBound::kOffset + BDRWriteBound::kRoom);
        const std::vector<std::uint8_t> record = BDRJournal{began, 0, c.record}.Bytes();
        std::copy(record.begin(), record.end(), bytes.begin());
        BDRWriteBound bound;
        bound.Clear(began);
        bound.Widen(2, 2, 100000);
        const std::vector<std::uint8_t> kept = bound.Bytes();
        std::copy(kept.begin(), kept.end(), bytes.begin() + BDRWriteBound::kOffset);
        for (int slot = 0; slot <= c.slot && c.slot == 3; ++slot)
            qlntest::WriteFile(scratch.Path(BDRJournal::NameOf(c.namedFor, slot)), bytes.data(), bytes.size());
        qlntest::WriteFile(scratch.Path(name), bytes.data(), bytes.size());
        if (c.writing)
            qlntest::WriteFile(scratch.Path(BDRJournal::SideNameOf(journal)), std::string("x"));
        // Its session's lock, as a session holds it while it runs.
        const int locked = c.running ? open(scratch.Path(name).c_str(), O_RDONLY | O_CLOEXEC) : -1;
        ASSERT_TRUE(!c.running || (locked >= 0 && flock(locked, LOCK_EX) == 0));
        KFile file;
        ASSERT_TRUE(file.OpenRegular(KString(image.c_str())));
        const BDRStoppedJobs stopped = BDRStoppedJobs::Find(KString(image.c_str()), -1, fileno(file.GetHandle()), stateW);
        std::vector<std::string> going;
        for (const BDRStoppedJobs::File& f : stopped.files)
            going.push_back(f.name);
        std::vector<std::string> expected;
        for (int slot = 0; slot < c.slot && c.slot == 3; ++slot)
            expected.push_back(BDRJournal::NameOf(c.namedFor, slot));
        if (c.goes && c.writing)
            expected.push_back(BDRJournal::SideNameOf(journal));
        if (c.goes)
            expected.push_back(name);
        std::sort(going.begin(), going.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(expected, going);
        EXPECT_EQ(c.bounds, stopped.bound.Covers(2));
        EXPECT_FALSE(stopped.bound.Covers(40));
        EXPECT_EQ(BDRJournal::NameOf("W.img", c.journalSlot), stopped.journalName);
        if (locked >= 0)
            close(locked);
    }
}

// An image whose name is not UTF-8, its third session killed as it wrote,
// is continued, also after another image in its folder recorded two
// sessions meanwhile.
TEST(BDRImageDevice, AnImageNamedInAnotherEncodingIsContinuedAfterAKill)
{
    for (const bool another : {false, true}) {
        SCOPED_TRACE(another ? "another image's sessions meanwhile" : "alone");
        ScratchDir scratch;
        const std::string image = scratch.Path("\xe9t\xe9.img");
        FirstSession(image, 2);
        ASSERT_EQ(0, SecondSession(image, 0, false, {{2, 3}}));
        const pid_t child = qlntest::ForkAlone();
        if (child == 0) {
            const std::unique_ptr<MMDevice> killed = JobRecorder(image);
            bool written = killed->PrepareExclusiveUse() == 0;
            for (std::uint8_t c = 0; c < 8 && written; ++c)
                written = WriteCluster(*killed, c < 7 ? 3 + c : 0, static_cast<std::uint8_t>(0x40 + c));
            _exit(written ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(child, waitpid(child, &status, 0));
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        if (another) {
            FirstSession(scratch.Path("W.img"), 1);
            ASSERT_EQ(0, SecondSession(scratch.Path("W.img"), 0, false, {{1, 5}}));
        }
        ASSERT_EQ(0, SecondSession(image, 0, false, {{3, 6}}));
        for (const std::string& name : scratch.Names())
            EXPECT_NE(0u, name.rfind(".qln-", 0)) << name;
        BDRImageDevice recorded(KString(image.c_str()));
        EXPECT_EQ((std::vector<std::uint8_t>{1, 2, 3, 6}), ClusterFirsts(recorded, 4));
    }
}

// A session killed as it put its side file in place (its journal naming
// the state it commits, its temporary side file whole beside it), then
// continued by a library that keeps no journal and leaves no mark (as the
// library two before this one): that one frees nothing of what the killed
// session wrote and records a session over part of it. The next session of
// this library continues the state it recorded, and frees the rest of what
// the killed session wrote by its journal, which it then removes.
TEST(BDRImageDevice, AStateRecordedWithoutTheJournalOfAKilledSessionIsContinued)
{
    ScratchDir scratch;
    const std::string image = scratch.Path("disc.img");
    constexpr std::size_t kCluster = 65536;
    // Clusters 0 and 1, and 300 in a track reserved there: the clusters
    // between are unrecorded, below the image's end.
    FirstSession(image, 2, [](MMDevice& first) {
        ASSERT_TRUE(first.ReserveTrack(300 * 32, true));
        ASSERT_TRUE(WriteCluster(first, 300, 3));
    });
    // Clusters 2 to 4 appended, cluster 0 overwritten (into 5); the rename of
    // its side file fails, and the process ends there.
    const int killed = qlntest::RunRefusing({}, [&]() -> int {
        const std::unique_ptr<MMDevice> job = JobRecorder(image);
        if (job->PrepareExclusiveUse() != 0 || !WriteCluster(*job, 2, 5) || !WriteCluster(*job, 3, 6) ||
            !WriteCluster(*job, 4, 7) || !WriteCluster(*job, 0, 8))
            _exit(1);
        if (!qlntest::RefuseSystemCalls({{SYS_renameat, EIO}, {SYS_renameat2, EIO}}))
            _exit(77);
        _exit(job->CompleteWriting() != 0 ? 0 : 2);
    });
    if (killed == 77)
        GTEST_SKIP() << "no filter of system calls here";
    ASSERT_EQ(0, killed);
    const std::string journal = BDRNames::JournalNameOf(KString(image.c_str()));
    const std::string temporary = BDRNames::TemporarySideNameOf(KString(image.c_str()));
    ASSERT_EQ(scratch.Names(), (std::vector<std::string>{temporary, journal, "disc.bdi", "disc.img"}));
    // The other library's session: the image cut back to what its side file
    // records, cluster 2 written, its side file put in place; no mark.
    {
        const std::string side = ScratchDir::ReadAll(scratch.Path("disc.bdi"));
        BDRDiscState state;
        ASSERT_EQ(nullptr, state.Parse(reinterpret_cast<const std::uint8_t*>(side.data()), side.size()));
        const int descriptor = open(image.c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(descriptor, 0);
        ASSERT_EQ(0, ftruncate(descriptor, static_cast<off_t>(state.RecordedEnd())));
        const std::vector<std::uint8_t> data = Cluster(9);
        ASSERT_EQ(static_cast<ssize_t>(kCluster), pwrite(descriptor, data.data(), kCluster, 2 * kCluster));
        state.tracks[0].nextWritable = 3;
        state.tracks[0].lastRecorded = 3 * 32 - 1;
        ASSERT_TRUE(state.TagWith(descriptor, ".img"));
        close(descriptor);
        const std::vector<std::uint8_t> bytes = state.Bytes();
        qlntest::WriteFile(scratch.Path("disc.bdi"), bytes.data(), bytes.size());
    }
    const std::unique_ptr<MMDevice> next = JobRecorder(image);
    ASSERT_EQ(0, next->PrepareExclusiveUse());
    ASSERT_TRUE(WriteCluster(*next, 3, 10));
    ASSERT_EQ(0, next->CompleteWriting());
    EXPECT_EQ(scratch.Names(), (std::vector<std::string>{"disc.bdi", "disc.img"}));
    const std::string bytes = WithoutMark(ScratchDir::ReadAll(image), 4 * kCluster);
    EXPECT_EQ(std::string::npos, bytes.substr(4 * kCluster, 296 * kCluster).find_first_not_of('\0'));
    BDRImageDevice recorded(KString(image.c_str()));
    EXPECT_EQ((std::vector<std::uint8_t>{1, 2, 9, 10}), ClusterFirsts(recorded, 4));
    EXPECT_EQ(std::vector<std::uint8_t>{3}, FirstBytes(recorded, 300 * 32, 1));
}

// A journal that names the state its session commits bounds what that
// session wrote only while the temporary side file it was putting in place
// is there: one that holds another state's side file (a stopped session's
// before it, put back beside it with the side file of the state before, as
// a restored backup would) is not its own. The image then holds a later
// state than that side file records, and is refused, keeping that state,
// which is continued once its side file is back.
TEST(BDRImageDevice, ATemporarySideFileOfAnotherSessionDoesNotUndoARecordedOne)
{
    ScratchDir scratch;
    const std::string image = scratch.Path("disc.img");
    FirstSession(image, 2);
    const std::string journal = BDRNames::JournalNameOf(KString(image.c_str()));
    const std::string temporary = BDRNames::TemporarySideNameOf(KString(image.c_str()));
    // A session whose side file's rename fails: its journal, and its
    // temporary side file holding its whole side file, are left.
    const int stopped = qlntest::RunRefusing({}, [&]() -> int {
        const std::unique_ptr<MMDevice> job = JobRecorder(image);
        if (job->PrepareExclusiveUse() != 0 || !WriteCluster(*job, 2, 5))
            _exit(1);
        if (!qlntest::RefuseSystemCalls({{SYS_renameat, EIO}, {SYS_renameat2, EIO}}))
            _exit(77);
        _exit(job->CompleteWriting() != 0 ? 0 : 2);
    });
    if (stopped == 77)
        GTEST_SKIP() << "no filter of system calls here";
    ASSERT_EQ(0, stopped);
    const std::string stale = ScratchDir::ReadAll(scratch.Path(temporary));
    ASSERT_FALSE(stale.empty());
    ASSERT_EQ(0, Session(image, {{2, 6}}));
    const std::string before = ScratchDir::ReadAll(scratch.Path("disc.bdi"));
    // A session recorded whose journal could not be removed after it.
    ASSERT_EQ(0, qlntest::RunRefusing({{SYS_unlink, EIO}, {SYS_unlinkat, EIO}},
                                      [&] { return Session(image, {{3, 7}}) == 0 ? 0 : 1; }));
    ASSERT_TRUE(std::filesystem::exists(scratch.Path(journal)));
    const std::string recorded = ScratchDir::ReadAll(scratch.Path("disc.bdi"));
    qlntest::WriteFile(scratch.Path("disc.bdi"), before);
    qlntest::WriteFile(scratch.Path(temporary), stale);
    EXPECT_FALSE(ContinuesImage(KString(image.c_str()), MediumType(MediumType::kBDR), QLN_PROJECT_BLURAY));
    qlntest::WriteFile(scratch.Path("disc.bdi"), recorded);
    ASSERT_EQ(0, Session(image, {{4, 8}}));
    EXPECT_EQ(scratch.Names(), (std::vector<std::string>{"disc.bdi", "disc.img"}));
    BDRImageDevice continued(KString(image.c_str()));
    EXPECT_EQ((std::vector<std::uint8_t>{1, 2, 6, 7, 8}), ClusterFirsts(continued, 5));
}

// A folder its user may write and enter but not list (mode 0300, a drop
// folder), made in scratch. Root lists any folder: what runs there runs as
// another user, who owns it.
class DropFolder {
public:
    explicit DropFolder(const ScratchDir& scratch) : path_(scratch.MakeDir("drop"))
    {
        EXPECT_EQ(0, chmod(scratch.Path().c_str(), 0711));
        if (root_) {
            EXPECT_EQ(0, chown(path_.c_str(), 65534, 65534));
        }
        EXPECT_TRUE(Listed(false));
    }
    std::string Path(const std::string& name) const { return path_ + "/" + name; }
    // Whether it may be listed from now on; false when that cannot be set.
    bool Listed(bool listed) const { return chmod(path_.c_str(), listed ? 0700 : 0300) == 0; }
    // What body answers, run in a child process as the folder's user (-1
    // when it ended otherwise, 99 when it could not become that user).
    int Run(const std::function<int()>& body) const
    {
        const pid_t child = qlntest::ForkAlone();
        if (child == 0) {
            if (root_ && (setgid(65534) != 0 || setuid(65534) != 0))
                _exit(99);
            _exit(body());
        }
        int status = 0;
        return waitpid(child, &status, 0) == child && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    // Its names in order, the folder listed again.
    std::vector<std::string> Names() const
    {
        EXPECT_TRUE(Listed(true));
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(path_))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

private:
    std::string path_;
    bool root_ = geteuid() == 0;
};

// A session of the image killed once it wrote the clusters given (the
// process ends there, nothing of the job discarded nor closed): whether it
// wrote them.
bool KilledSession(const std::string& image, const Writes& writes)
{
    const pid_t session = qlntest::ForkAlone();
    if (session == 0) {
        const std::unique_ptr<MMDevice> job = JobRecorder(image);
        bool written = job->PrepareExclusiveUse() == 0;
        for (const auto& [cluster, fill] : writes)
            written = written && WriteCluster(*job, cluster, fill);
        _exit(written ? 0 : 1);
    }
    int status = 0;
    return waitpid(session, &status, 0) == session && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// In a drop folder every session is recorded and its replaced clusters
// copied to their own addresses at once, the plain image holding it too;
// the journal of a session killed there is found and removed by the next
// one, which frees what it wrote.
TEST(BDRImageDevice, SessionsGoOnInAFolderThatCannotBeListed)
{
    ScratchDir scratch;
    const DropFolder drop(scratch);
    const std::string image = drop.Path("disc.img");
    // n0: session n failed; n1: its copies were not made; 50: the killed
    // session was not; 60: the session after it failed.
    const int answer = drop.Run([&] {
        if (Session(image, {{0, 1}, {1, 2}, {2, 3}}, true) != 0)
            return 1;
        for (int session = 2; session <= 4; ++session) {
            const auto fill = static_cast<std::uint8_t>(0x10 + session);
            if (Session(image, {{1, fill}}) != 0)
                return session * 10;
            if (static_cast<std::uint8_t>(ScratchDir::ReadAll(image).at(65536)) != fill)
                return session * 10 + 1;
        }
        if (!KilledSession(image, {{1, 0x50}, {3, 6}}))
            return 50;
        return Session(image, {{2, 0x60}}) == 0 ? 0 : 60;
    });
    EXPECT_EQ(0, answer);
    EXPECT_EQ(drop.Names(), (std::vector<std::string>{"disc.bdi", "disc.img"}));
    BDRImageDevice recorded(KString(image.c_str()));
    EXPECT_EQ((std::vector<std::uint8_t>{1, 0x14, 0x60}), ClusterFirsts(recorded, 3));
}

// In a drop folder, a killed session's journal is found by the image's
// names, in whichever slot it lies, and one under the image's name that
// names another state than the image's stays: it may be that of a pair
// renamed from the name, which is refused there (its journal lies under its
// former name) and continued once the folder may be listed again. Here
// "W.img", killed, is renamed with its side file to "V.img", whose journal
// so holds W's first slot; a new "W.img" keeps its journals in the second,
// where the next session finds it also once V's session freed what V's
// journal bounds. That journal, named for "W.img", stays until a session of
// W in a folder that may be listed decides it.
TEST(BDRImageDevice, AKilledSessionIsContinuedInAFolderThatCannotBeListed)
{
    ScratchDir scratch;
    const DropFolder drop(scratch);
    const std::string w = drop.Path("W.img"), v = drop.Path("V.img");
    const auto holds = [&](int slot) {
        struct stat info;
        return stat(drop.Path(BDRJournal::NameOf("W.img", slot)).c_str(), &info) == 0;
    };
    // 1 to 3: the history was not made; 5: V was not refused where its
    // journal cannot be found; 6: W was not continued there; 7: V was not
    // continued once the folder may be listed, or removed W's journal; 8:
    // W's journal in the second slot was not found; 9: W's session where
    // the folder may be listed did not remove the journal of W's name.
    const int answer = drop.Run([&] {
        if (!drop.Listed(true) || Session(w, {{0, 1}, {1, 2}}, true) != 0 ||
            !KilledSession(w, {{2, 0x31}, {3, 0x32}, {0, 0x33}}))
            return 1;
        if (rename(w.c_str(), v.c_str()) != 0 || rename(drop.Path("W.bdi").c_str(), drop.Path("V.bdi").c_str()) != 0)
            return 2;
        if (Session(w, {{0, 0x41}}, true) != 0 || !KilledSession(w, {{1, 0x42}, {2, 0x43}, {0, 0x44}}) || !holds(0) ||
            !holds(1) || !drop.Listed(false))
            return 3;
        if (ContinuesImage(KString(v.c_str()), MediumType(MediumType::kBDR), QLN_PROJECT_BLURAY))
            return 5;
        if (Session(w, {{1, 0x45}}) != 0 || !KilledSession(w, {{2, 0x46}, {0, 0x47}}))
            return 6;
        if (!drop.Listed(true) || Session(v, {{2, 0x34}}) != 0 || !holds(0) || !holds(1))
            return 7;
        if (!drop.Listed(false) || Session(w, {{2, 0x48}}) != 0)
            return 8;
        return drop.Listed(true) && Session(w, {{3, 0x49}}) == 0 && !holds(0) && !holds(1) ? 0 : 9;
    });
    EXPECT_EQ(0, answer);
    EXPECT_EQ(drop.Names(), (std::vector<std::string>{"V.bdi", "V.img", "W.bdi", "W.img"}));
    BDRImageDevice recordedW(KString(w.c_str()));
    EXPECT_EQ((std::vector<std::uint8_t>{0x41, 0x45, 0x48}), ClusterFirsts(recordedW, 3));
    BDRImageDevice recordedV(KString(v.c_str()));
    EXPECT_EQ((std::vector<std::uint8_t>{1, 2, 0x34}), ClusterFirsts(recordedV, 3));
}

// A killed session's journal is the image's it is named for while that
// image holds the state it names: a copy of the pair beside it, a backup
// made before the kill or a copy made after it, frees its own copy of what
// the killed session wrote by it, and leaves it for the image, which is
// continued after. Where the folder cannot be listed, a copy sees no
// journal of another name: the copy made after the kill is refused until
// the folder may be listed.
TEST(BDRImageDevice, ACopyBesideAnImageLeavesItTheJournalOfItsKilledSession)
{
    ScratchDir scratch;
    const DropFolder drop(scratch);
    const std::string w = drop.Path("W.img"), b = drop.Path("B.img"), v = drop.Path("V.img");
    const auto copy = [&](const std::string& to) {
        for (const char* extension : {".img", ".bdi"})
            std::filesystem::copy_file(drop.Path(std::string("W") + extension),
                                       to.substr(0, to.size() - 4) + extension);
    };
    const auto journalThere = [&] {
        struct stat info;
        return stat(drop.Path(BDRJournal::NameOf("W.img")).c_str(), &info) == 0;
    };
    // 1: the history was not made; 2: the backup was not continued or took
    // the journal; 3: W was not continued; 4: the copy made after the kill
    // was not refused where the folder cannot be listed; 5: it was not
    // continued once it can, or took the journal; 6: W was not continued.
    const int answer = drop.Run([&] {
        if (!drop.Listed(true) || Session(w, {{0, 1}, {1, 2}}, true) != 0)
            return 1;
        copy(b);
        if (!KilledSession(w, {{2, 0x31}, {3, 0x32}, {0, 0x33}}) || !journalThere())
            return 1;
        if (Session(b, {{2, 0x51}}) != 0 || !journalThere())
            return 2;
        if (Session(w, {{2, 0x41}}) != 0 || journalThere())
            return 3;
        if (!KilledSession(w, {{3, 0x42}, {0, 0x43}}) || !journalThere())
            return 1;
        copy(v);
        if (!drop.Listed(false) || ContinuesImage(KString(v.c_str()), MediumType(MediumType::kBDR), QLN_PROJECT_BLURAY))
            return 4;
        if (!drop.Listed(true) || Session(v, {{3, 0x61}}) != 0 || !journalThere())
            return 5;
        return Session(w, {{3, 0x44}}) == 0 && !journalThere() ? 0 : 6;
    });
    EXPECT_EQ(0, answer);
    EXPECT_EQ(drop.Names(), (std::vector<std::string>{"B.bdi", "B.img", "V.bdi", "V.img", "W.bdi", "W.img"}));
    for (const auto& [path, firsts] : std::vector<std::pair<std::string, std::vector<std::uint8_t>>>{
                 {w, {1, 2, 0x41, 0x44}}, {b, {1, 2, 0x51}}, {v, {1, 2, 0x41, 0x61}}}) {
        BDRImageDevice recorded(KString(path.c_str()));
        EXPECT_EQ(firsts, ClusterFirsts(recorded, static_cast<std::uint32_t>(firsts.size()))) << path;
    }
}

// Four pairs renamed from "W.img", each after a session killed as it
// wrote, hold the four journal names of that name with their journals: a
// session of a new "W.img" keeps no journal, so it writes nothing and
// answers 140, naming the cause and the files that hold the names, not a
// side file that is not there. Once a renamed pair is continued, its
// journal goes, and a new "W.img" burns.
TEST(BDRImageDevice, ASessionWhoseJournalNamesAreAllHeldNamesThem)
{
    ScratchDir scratch;
    const std::string w = scratch.Path("W.img");
    std::vector<std::string> journals;
    for (int slot = 0; slot < BDRJournal::kSlots; ++slot) {
        const std::string renamed = "V" + std::to_string(slot) + ".img";
        // Each another state: one more cluster.
        const auto clusters = static_cast<std::uint8_t>(slot + 1);
        ASSERT_NO_FATAL_FAILURE(FirstSession(w, clusters));
        ASSERT_TRUE(KilledSession(w, {{clusters, 0x31}, {0, 0x32}}));
        std::filesystem::rename(w, scratch.Path(renamed));
        std::filesystem::rename(scratch.Path("W.bdi"), scratch.Path(renamed.substr(0, 2) + ".bdi"));
        journals.push_back(BDRJournal::NameOf("W.img", slot));
        ASSERT_TRUE(std::filesystem::exists(scratch.Path(journals.back()))) << renamed;
    }
    const std::vector<std::string> before = scratch.Names();
    CallBacks sink;
    KLogger::Instance()->Clear();
    const std::unique_ptr<MMDevice> fifth(
            CreateImageDevice(KString(w.c_str()), true, MediumType(MediumType::kBDR), &sink, true));
    EXPECT_EQ(Result::CouldNotCreateFile, fifth->PrepareExclusiveUse());
    EXPECT_EQ(before, scratch.Names());
    EXPECT_EQ(scratch.Path(journals[0]), fifth->GetUncreatedFile().ToUtf8());
    EXPECT_EQ("each of the image's 4 journal names is held by a file that stays beside it",
              fifth->GetWriteFailureCause().ToUtf8());
    KLogger::Instance()->SaveToFile(KString(scratch.Path("log.txt").c_str()));
    const std::string log = ScratchDir::ReadAll(scratch.Path("log.txt"));
    std::filesystem::remove(scratch.Path("log.txt"));
    EXPECT_NE(std::string::npos,
              log.find("The journal of the session cannot be created beside the image: each of the image's 4 "
                       "journal names is held by a file that stays beside it: " +
                       journals[0] + " (kept for V0.img), " + BDRJournal::SideNameOf(journals[0]) +
                       " (kept for V0.img), " + journals[1] + " (kept for V1.img)"))
            << log;
    EXPECT_EQ(std::string::npos, log.find("File exists")) << log;
    ASSERT_EQ(0, Session(scratch.Path("V0.img"), {{1, 0x33}}));
    ASSERT_NO_FATAL_FAILURE(FirstSession(w, 1));
    BDRImageDevice recorded(KString(w.c_str()));
    EXPECT_EQ(std::vector<std::uint8_t>{1}, ClusterFirsts(recorded, 1));
}

// Where no hole can be punched and none is found (exFAT, NFS version 3,
// FUSE), the job that takes an image after a stopped session reads and
// writes about what that session could have written, not every unrecorded
// cluster below the image's end; after a session that ended as it should,
// it frees nothing. Every cluster of the stopped session is zeros then.
TEST(BDRImageDevice, ATakeWithoutHolesReadsWhatAStoppedSessionCouldHaveWritten)
{
    ScratchDir scratch;
    const std::string image = scratch.Path("disc.img");
    // Clusters 0 and 1, and 300 in a track reserved there: 298 unrecorded
    // clusters (19 MiB) lie below the image's end.
    {
        const std::unique_ptr<MMDevice> first = JobRecorder(image);
        ASSERT_EQ(0, first->PrepareExclusiveUse());
        ASSERT_TRUE(first->FormatUnit(nullptr));
        ASSERT_TRUE(WriteCluster(*first, 0, 1));
        ASSERT_TRUE(WriteCluster(*first, 1, 2));
        ASSERT_TRUE(first->ReserveTrack(300 * 32, true));
        ASSERT_TRUE(WriteCluster(*first, 300, 3));
        ASSERT_EQ(0, first->CompleteWriting());
    }
    qlntest::NoHolesFrom(image);
    // Killed after clusters 2 to 4 and cluster 0 overwritten (into 5).
    const pid_t child = qlntest::ForkAlone();
    if (child == 0) {
        const std::unique_ptr<MMDevice> stopped = JobRecorder(image);
        _exit(stopped->PrepareExclusiveUse() == 0 && WriteCluster(*stopped, 2, 5) && WriteCluster(*stopped, 3, 6) &&
                              WriteCluster(*stopped, 4, 7) && WriteCluster(*stopped, 0, 8)
                      ? 0
                      : 1);
    }
    int status = 0;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    const auto take = [&] {
        qlntest::NoHolesFrom(image);
        const std::unique_ptr<MMDevice> next = JobRecorder(image);
        EXPECT_EQ(0, next->PrepareExclusiveUse());
        EXPECT_EQ(0, next->CompleteWriting());
        return qlntest::NoHoleCounted();
    };
    const qlntest::NoHoleCounts afterTheKill = take();
    const qlntest::NoHoleCounts afterACleanEnd = take();
    qlntest::HolesAgain();
    constexpr std::uint64_t kCluster = 65536;
    EXPECT_LE(afterTheKill.read, 64 * kCluster);
    EXPECT_GE(afterTheKill.written, 4 * kCluster);
    EXPECT_LE(afterTheKill.written, 8 * kCluster);
    EXPECT_LE(afterACleanEnd.read, 32 * kCluster);
    EXPECT_EQ(0u, afterACleanEnd.written);
    const std::string bytes = WithoutMark(ScratchDir::ReadAll(image), 2 * kCluster);
    ASSERT_EQ(301 * kCluster, bytes.size());
    EXPECT_EQ(std::string::npos, bytes.substr(2 * kCluster, 298 * kCluster).find_first_not_of('\0'));
    BDRImageDevice recorded(KString(image.c_str()));
    EXPECT_EQ((std::vector<std::uint8_t>{1, 2}), ClusterFirsts(recorded, 2));
}

// A session that fails where no hole can be punched overwrites what it
// wrote with zeros and puts the mark back; those are synced before its
// journal and temporary side file go, which bound them until then: a power
// loss that kept the removals and lost the zeros would leave the image
// refused.
TEST(BDRImageDevice, AFailedSessionSyncsWhatItFreedBeforeItsJournalGoes)
{
    ScratchDir scratch;
    const std::string image = scratch.Path("disc.img");
    FirstSession(image, 2);
    qlntest::NoHolesFrom(image);
    {
        const std::unique_ptr<MMDevice> failed = JobRecorder(image);
        ASSERT_EQ(0, failed->PrepareExclusiveUse());
        ASSERT_TRUE(WriteCluster(*failed, 2, 5));
        ASSERT_TRUE(WriteCluster(*failed, 3, 6));
        ASSERT_TRUE(WriteCluster(*failed, 0, 7));
        failed->DiscardWriting();
    }
    const qlntest::NoHoleCounts counts = qlntest::NoHoleCounted();
    qlntest::HolesAgain();
    EXPECT_GE(counts.written, 3 * 65536u);
    EXPECT_EQ(2u, counts.removedBeside);
    EXPECT_EQ(0u, counts.removedUnsynced);
    EXPECT_EQ(scratch.Names(), (std::vector<std::string>{"disc.bdi", "disc.img"}));
    const std::string bytes = WithoutMark(ScratchDir::ReadAll(image), 2 * 65536u);
    EXPECT_EQ(std::string::npos, bytes.find_first_not_of('\0', 2 * 65536u));
}

// A session whose image is no longer at its path when its side file is to
// be put in place (the pair renamed or moved, another file put at the path)
// is not recorded: 12, an error line, no side file put at the path, and
// what it wrote freed through the image it holds, the image left as it was;
// the pair where it went is then continued. A first session alike: the
// BD-R it formatted is continued as a blank one.
TEST(BDRImageDevice, ASessionWhoseImageLeftItsPathIsNotRecorded)
{
    const struct {
        const char* name;
        bool first;
        const char* to;  // where the pair goes
        bool another;    // another file put at the image's path
        std::vector<std::string> names;
    } cases[] = {
            {"the pair renamed", false, "r", false, {"r.bdi", "r.img"}},
            {"the pair moved into another folder", false, "sub/r", false, {"sub"}},
            {"the pair renamed, another file at its path", false, "r", true, {"bd.img", "r.bdi", "r.img"}},
            {"a first session's pair renamed", true, "r", false, {"r.bdi", "r.img"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir scratch;
        const std::string image = scratch.Path("bd.img");
        const std::string moved = scratch.Path(std::string(c.to) + ".img");
        if (!c.first)
            FirstSession(image, 2);
        const std::string before = c.first ? "" : ScratchDir::ReadAll(image);
        CallBacks sink;
        KLogger::Instance()->Clear();
        const std::unique_ptr<MMDevice> job(
                CreateImageDevice(KString(image.c_str()), true, MediumType(MediumType::kBDR), &sink, true));
        ASSERT_EQ(0, job->PrepareExclusiveUse());
        ASSERT_TRUE(!c.first || job->FormatUnit(nullptr));
        for (const auto& [cluster, fill] : c.first ? Writes{{0, 5}, {1, 6}} : Writes{{2, 5}, {0, 6}})
            ASSERT_TRUE(WriteCluster(*job, cluster, fill));
        std::filesystem::create_directories(std::filesystem::path(moved).parent_path());
        std::filesystem::rename(image, moved);
        std::filesystem::rename(scratch.Path("bd.bdi"), std::filesystem::path(moved).replace_extension(".bdi"));
        if (c.another)
            qlntest::WriteFile(image, std::string("another"));
        EXPECT_EQ(Result::FileExists, job->CompleteWriting());
        EXPECT_EQ(KString("the image is no longer at its path"), job->GetWriteFailureCause());
        job->DiscardWriting();
        EXPECT_EQ(c.names, scratch.Names());
        if (c.another) {
            EXPECT_EQ("another", ScratchDir::ReadAll(image));
        }
        if (!c.first) {
            EXPECT_TRUE(before == ScratchDir::ReadAll(moved)) << "the image was changed";
        }
        KLogger::Instance()->SaveToFile(KString(scratch.Path("log.txt").c_str()));
        EXPECT_NE(std::string::npos,
                  ScratchDir::ReadAll(scratch.Path("log.txt"))
                          .find("Error: The BD-R image is no longer at its path (renamed, moved or replaced during "
                                "the session): the session is not recorded, and no side file is put beside that "
                                "path: " +
                                image));
        std::filesystem::remove(scratch.Path("log.txt"));
        ASSERT_EQ(0, Session(moved, {{c.first ? 0u : 2u, 7}}, c.first));
        BDRImageDevice recorded(KString(moved.c_str()));
        const std::vector<std::uint8_t> expected =
                c.first ? std::vector<std::uint8_t>{7} : std::vector<std::uint8_t>{1, 2, 7};
        EXPECT_EQ(expected, ClusterFirsts(recorded, c.first ? 1 : 3));
    }
}

// An image replaced by a copy of it during a session (made beside and
// renamed over it, as sync and backup tools write), before its side file is
// in place: the session is not recorded, and its journal stays, since the
// copy may hold what the session wrote; the next session of the copy frees
// that and continues the sessions before.
TEST(BDRImageDevice, AnImageReplacedByACopyDuringItsSessionIsContinued)
{
    ScratchDir scratch;
    const std::string image = scratch.Path("bd.img"), copy = scratch.Path("copy.img");
    FirstSession(image, 2);
    {
        const std::unique_ptr<MMDevice> job = JobRecorder(image);
        ASSERT_EQ(0, job->PrepareExclusiveUse());
        ASSERT_TRUE(WriteCluster(*job, 2, 5));
        ASSERT_TRUE(WriteCluster(*job, 0, 6));
        std::filesystem::copy_file(image, copy);
        std::filesystem::rename(copy, image);
        EXPECT_EQ(Result::FileExists, job->CompleteWriting());
        job->DiscardWriting();
    }
    ASSERT_EQ(0, Session(image, {{2, 7}}));
    EXPECT_EQ(scratch.Names(), (std::vector<std::string>{"bd.bdi", "bd.img"}));
    BDRImageDevice recorded(KString(image.c_str()));
    EXPECT_EQ((std::vector<std::uint8_t>{1, 2, 7}), ClusterFirsts(recorded, 3));
}

// A pair renamed as its session puts its side file in place, before the
// rename, leaves that side file beside no image: a session killed right
// after the rename is not recorded, and the pair's next session where it
// went frees what the killed one wrote. That side file, and the journal of
// the former name, stay (no job removes a side file at its name, nor a file
// of another image's names).
TEST(BDRImageDevice, ASessionKilledAsItsSideFileWentBesideNoImageIsNotRecorded)
{
    ScratchDir scratch;
    const std::string image = scratch.Path("bd.img"), moved = scratch.Path("r.img");
    FirstSession(image, 2);
    const std::string before = ScratchDir::ReadAll(scratch.Path("bd.bdi"));
    const pid_t child = qlntest::ForkAlone();
    if (child == 0) {
        const std::unique_ptr<MMDevice> job = JobRecorder(image);
        if (job->PrepareExclusiveUse() != 0 || !WriteCluster(*job, 2, 5) || !WriteCluster(*job, 0, 6))
            _exit(1);
        // What the host's rename of the pair just before that of the side
        // file leaves: the pair where it went, the new side file alone at
        // the old name; the process killed there.
        renamedOver = "bd.bdi";
        afterRenamedOver = [&] {
            std::filesystem::rename(image, moved);
            qlntest::WriteFile(scratch.Path("r.bdi"), before);
            _exit(0);
        };
        job->CompleteWriting();
        _exit(2);
    }
    int status = 0;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    ASSERT_EQ(0, Session(moved, {{2, 7}}));
    EXPECT_EQ(scratch.Names(),
              (std::vector<std::string>{BDRJournal::NameOf("bd.img"), "bd.bdi", "r.bdi", "r.img"}));
    BDRImageDevice recorded(KString(moved.c_str()));
    EXPECT_EQ((std::vector<std::uint8_t>{1, 2, 7}), ClusterFirsts(recorded, 3));
}

// A session of V.img killed as it wrote, or right after its side file went
// in place, its pair then renamed to W.img one file at a time, as a file
// manager renames it (the image first, or the side file first), a session
// of another image of the folder running before, between or after the two
// renames: that job removes neither V's journal nor the side file at V's
// name, and W is continued from the state the kill left, each cluster read
// back. V's journal stays until a job of an image at V's name decides it.
TEST(BDRImageDevice, AJobOfAnotherImageLeavesAPairRenamedOneFileAtATimeItsFiles)
{
    for (const bool recorded : {false, true}) {
        for (const bool imageFirst : {true, false}) {
            for (const int otherAfter : {0, 1, 2}) {
                SCOPED_TRACE(std::string(recorded ? "killed after its side file's rename" : "killed as it wrote") +
                             (imageFirst ? ", the image renamed first" : ", the side file renamed first") +
                             ", the other job after rename " + std::to_string(otherAfter));
                ScratchDir scratch;
                const std::string v = scratch.Path("V.img"), w = scratch.Path("W.img");
                FirstSession(v, 2);
                const pid_t child = qlntest::ForkAlone();
                if (child == 0) {
                    const std::unique_ptr<MMDevice> job = JobRecorder(v);
                    if (job->PrepareExclusiveUse() != 0 || !WriteCluster(*job, 2, 5) || !WriteCluster(*job, 0, 6))
                        _exit(1);
                    if (!recorded)
                        _exit(0);
                    renamedOver = "V.bdi";
                    afterRenamedOver = [] { _exit(0); };
                    job->CompleteWriting();
                    _exit(2);
                }
                int status = 0;
                ASSERT_EQ(child, waitpid(child, &status, 0));
                ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
                const std::pair<std::string, std::string> renames[] = {{"V.img", "W.img"}, {"V.bdi", "W.bdi"}};
                for (int i = 0; i <= 2; ++i) {
                    if (i == otherAfter) {
                        ASSERT_EQ(0, Session(scratch.Path("X.img"), {{0, 9}}, true));
                    }
                    if (i < 2) {
                        const auto& [from, to] = renames[imageFirst ? i : 1 - i];
                        std::filesystem::rename(scratch.Path(from), scratch.Path(to));
                    }
                }
                EXPECT_TRUE(std::filesystem::exists(scratch.Path(BDRJournal::NameOf("V.img"))));
                ASSERT_EQ(0, Session(w, {{1, 7}}));
                BDRImageDevice continued(KString(w.c_str()));
                EXPECT_EQ(recorded ? (std::vector<std::uint8_t>{6, 7}) : (std::vector<std::uint8_t>{1, 7}),
                          ClusterFirsts(continued, 2));
            }
        }
    }
}

// A session whose image leaves its path right after its side file is put
// in place is recorded, with a warning: by the side file beside that path
// where the image alone went (it is continued once put back there), or was
// replaced by a copy of it (as sync and backup tools write one), by the side
// file that went with it where the pair went.
TEST(BDRImageDevice, AnImageThatLeftItsPathAsItsSideFileWasPutInPlaceIsRecorded)
{
    const struct {
        const char* name;
        char left;  // 'i' the image renamed alone, 'p' the pair renamed, 'c' the image replaced by a copy of it
        const char* warning;
        std::vector<std::string> names;
    } cases[] = {
            {"the image alone renamed", 'i', "its side file is beside that path: ", {"bd.bdi", "r.img"}},
            {"the pair renamed", 'p', "its side file went with the image: ", {"r.bdi", "r.img"}},
            {"the image replaced by a copy of it", 'c', "its side file is beside that path: ", {"bd.bdi", "bd.img"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir scratch;
        const std::string image = scratch.Path("bd.img"), moved = scratch.Path("r.img");
        FirstSession(image, 2);
        CallBacks sink;
        KLogger::Instance()->Clear();
        const std::unique_ptr<MMDevice> job(
                CreateImageDevice(KString(image.c_str()), true, MediumType(MediumType::kBDR), &sink, true));
        ASSERT_EQ(0, job->PrepareExclusiveUse());
        ASSERT_TRUE(WriteCluster(*job, 2, 5));
        renamedOver = "bd.bdi";
        // A copy as sync and backup tools write one: made beside, renamed
        // over the image.
        afterRenamedOver = [&] {
            if (c.left == 'c') {
                std::filesystem::copy_file(image, moved);
                std::filesystem::rename(moved, image);
                return;
            }
            std::filesystem::rename(image, moved);
            if (c.left == 'p')
                std::filesystem::rename(scratch.Path("bd.bdi"), scratch.Path("r.bdi"));
        };
        EXPECT_EQ(0, job->CompleteWriting());
        EXPECT_FALSE(afterRenamedOver);
        EXPECT_EQ(c.names, scratch.Names());
        KLogger::Instance()->SaveToFile(KString(scratch.Path("log.txt").c_str()));
        const std::string log = ScratchDir::ReadAll(scratch.Path("log.txt"));
        EXPECT_NE(std::string::npos, log.find("Warning: The BD-R image left its path (renamed, moved or "
                                              "replaced) as its session was recorded: the session is "
                                              "recorded, and " +
                                              std::string(c.warning) + image));
        // The session is recorded: only the warning, no error line.
        EXPECT_EQ(std::string::npos, log.find("Error:")) << log;
        std::filesystem::remove(scratch.Path("log.txt"));
        const std::string continued = c.left == 'p' ? moved : image;
        if (c.left == 'i')
            std::filesystem::rename(moved, image);
        ASSERT_EQ(0, Session(continued, {{3, 7}}));
        BDRImageDevice recorded(KString(continued.c_str()));
        EXPECT_EQ((std::vector<std::uint8_t>{1, 2, 5, 7}), ClusterFirsts(recorded, 4));
    }
}

// An image whose name is not UTF-8 has the side file and the journal names
// of its name's own bytes, so that "caf\xe9.img" and "caf\xe8.img" both
// burn and continue in one folder, also where one's session is killed (and
// its pair deleted) and the other's sessions run meanwhile.
// A side file under the name's U+FFFD form, as the libraries before named
// it, is found and continued, and renamed to its own name when a session is
// recorded, unless a file is there by then: never another image's, whose
// image does not agree with it.
TEST(BDRImageDevice, AnImageNameThatIsNotUtf8NamesItsSideFileByItsBytes)
{
    EXPECT_EQ(KString("/d/caf\xe9.bdi"), BDRNames::SidePathOf(KString("/d/caf\xe9.img")));
    EXPECT_EQ(KString("/d/caf\xef\xbf\xbd.bdi"), BDRNames::EarlierSidePathOf(KString("/d/caf\xe9.img")));
    EXPECT_EQ(KString("/\xe9/caf\xef\xbf\xbd.bdi"), BDRNames::EarlierSidePathOf(KString("/\xe9/caf\xe9")));
    EXPECT_EQ(KString(), BDRNames::EarlierSidePathOf(KString("/\xe9/caf\xc3\xa9.img")));

    const std::string e9 = "caf\xe9.img", e8 = "caf\xe8.img", earlier = "caf\xef\xbf\xbd.bdi";
    const auto firsts = [](const std::string& path, std::uint32_t count) {
        BDRImageDevice recorded(KString(path.c_str()));
        return ClusterFirsts(recorded, count);
    };
    {
        SCOPED_TRACE("two images");
        ScratchDir scratch;
        FirstSession(scratch.Path(e9), 2);
        FirstSession(scratch.Path(e8), 3);
        ASSERT_TRUE(KilledSession(scratch.Path(e9), {{2, 0x31}, {0, 0x32}}));
        EXPECT_EQ(0, Session(scratch.Path(e8), {{3, 0x41}}));
        EXPECT_EQ(0, Session(scratch.Path(e9), {{2, 0x33}}));
        EXPECT_EQ(0, Session(scratch.Path(e8), {{0, 0x42}}));
        EXPECT_EQ(scratch.Names(), (std::vector<std::string>{"caf\xe8.bdi", e8, "caf\xe9.bdi", e9}));
        EXPECT_EQ((std::vector<std::uint8_t>{1, 2, 0x33}), firsts(scratch.Path(e9), 3));
        EXPECT_EQ((std::vector<std::uint8_t>{0x42, 2, 3, 0x41}), firsts(scratch.Path(e8), 4));
    }
    {
        // Their journals have names of their own: one's killed session,
        // its pair then deleted by the host, over and over, leaves only its
        // last journal beside the other, which is continued (each first
        // session of that name decides the one before), until the next
        // session of an image of that name decides it.
        SCOPED_TRACE("one killed and deleted, four times");
        ScratchDir scratch;
        EXPECT_NE(BDRNames::JournalNameOf(KString(scratch.Path(e9).c_str())),
                  BDRNames::JournalNameOf(KString(scratch.Path(e8).c_str())));
        FirstSession(scratch.Path(e8), 3);
        for (int round = 0; round < 4; ++round) {
            FirstSession(scratch.Path(e9), 2);
            ASSERT_TRUE(KilledSession(scratch.Path(e9), {{2, 0x31}, {0, 0x32}}));
            std::filesystem::remove(scratch.Path(e9));
            std::filesystem::remove(scratch.Path("caf\xe9.bdi"));
        }
        EXPECT_EQ(0, Session(scratch.Path(e8), {{3, 0x41}}));
        const std::string journal = BDRNames::JournalNameOf(KString(scratch.Path(e9).c_str()));
        EXPECT_EQ(scratch.Names(),
                  (std::vector<std::string>{BDRJournal::SideNameOf(journal), journal, "caf\xe8.bdi", e8}));
        FirstSession(scratch.Path(e9), 1);
        EXPECT_EQ(scratch.Names(), (std::vector<std::string>{"caf\xe8.bdi", e8, "caf\xe9.bdi", e9}));
    }
    for (const bool taken : {false, true}) {
        SCOPED_TRACE(taken ? "its own name taken meanwhile" : "its own name free");
        ScratchDir scratch;
        const std::string image = scratch.Path(e9);
        FirstSession(image, 2);
        std::filesystem::rename(scratch.Path("caf\xe9.bdi"), scratch.Path(earlier));
        // Another image whose side file's earlier name is that one too gets
        // its own.
        FirstSession(scratch.Path(e8), 3);
        ASSERT_TRUE(ContinuesImage(KString(image.c_str()), MediumType(MediumType::kBDR), QLN_PROJECT_BLURAY));
        const std::unique_ptr<MMDevice> job = JobRecorder(image);
        ASSERT_EQ(0, job->PrepareExclusiveUse());
        ASSERT_TRUE(WriteCluster(*job, 2, 0x51));
        if (taken)
            qlntest::WriteFile(scratch.Path("caf\xe9.bdi"), std::string("a file of the host's"));
        ASSERT_EQ(0, job->CompleteWriting());
        EXPECT_EQ(0, Session(image, {{3, 0x52}}));
        EXPECT_EQ(0, Session(scratch.Path(e8), {{3, 0x61}}));
        EXPECT_EQ((std::vector<std::uint8_t>{1, 2, 0x51, 0x52}), firsts(image, 4));
        EXPECT_EQ((std::vector<std::uint8_t>{1, 2, 3, 0x61}), firsts(scratch.Path(e8), 4));
        EXPECT_EQ(scratch.Names(), taken ? (std::vector<std::string>{"caf\xe8.bdi", e8, "caf\xe9.bdi", e9, earlier})
                                         : (std::vector<std::string>{"caf\xe8.bdi", e8, "caf\xe9.bdi", e9}));
        if (taken) {
            EXPECT_EQ("a file of the host's", ScratchDir::ReadAll(scratch.Path("caf\xe9.bdi")));
        }
    }
}

}  // namespace
