// RAW projects written through the exported functions: the host describes
// the disc entry by entry and hands the sectors over through RAWData (or a
// data file); the disc must hold exactly what it delivered. Session at once
// and raw with a cue sheet, raw with the host's own sync, headers and
// EDC/ECC, session at once into a BIN/CUE image (a link put at its cue
// sheet's path meanwhile is replaced, not followed, and the image recorder
// is still named as the burn device), a DVD, partial and refused
// deliveries, and the structure rules.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "api/tests/DiscTestSupport.h"
#include "devices/cd/CueSheetFile.h"
#include "foundation/ResultCode.h"
#include "testing/CdSectorCoder.h"
#include "testing/support/TestText.h"

namespace {

using namespace disctest;

constexpr int kData = 300;   // Mode 1 sectors of track 1, LBA 0-299
constexpr int kPause = 150;  // track 2's index 0, LBA 300-449
constexpr int kAudio = 350;  // track 2's audio, LBA 450-799

RAWTrackEntry Entry(int track, int index, int type, int host, int rebuilt, int start, int length, long offset = 0)
{
    RAWTrackEntry e{};
    e.Track = track;
    e.Index = index;
    e.SectorType = type;
    e.HostParts = host;
    e.RegeneratedParts = rebuilt;
    e.Start = start;
    e.Length = length;
    e.FileOffsetLow = static_cast<int32_t>(offset & 0xFFFFFFFF);
    e.FileOffsetHigh = static_cast<int32_t>(offset >> 32);
    return e;
}

// The bytes the host has for a sector: the user data of a Mode 1 sector or a
// sector of audio, numbered by address.
std::string UserData(int lba, std::size_t size)
{
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>(i * 31 + static_cast<std::size_t>(lba) * 7 + 3);
    return bytes;
}

// A whole Mode 1 sector with that user data.
std::string RawMode1(int lba)
{
    const std::string user = UserData(lba, 2048);
    std::uint8_t sector[2352];
    Testing::CdSectorCoder::EncodeMode1(lba, reinterpret_cast<const std::uint8_t*>(user.data()), sector);
    return std::string(reinterpret_cast<const char*>(sector), sizeof sector);
}

// The host: delivers the sectors asked for, at most `batch` whole sectors
// and half of the next one per call, and records where each call began.
struct Host {
    enum class Kind { UserData, RawMode1, Garbled };
    Kind kind = Kind::UserData;
    int batch = 5;
    int refuseAt = -1;  // a call from this sector answers Result::TagsRequestError (177)
    bool deliverNothing = false;
    std::mutex mutex;
    std::vector<int> calls;             // the first sector each call was asked for
    std::vector<int> wholes;            // whole sectors each call delivered
    std::function<void()> atFirstCall;  // run in the first call, on the job's thread

    std::string Sector(int lba)
    {
        if (lba >= kData + kPause)
            return UserData(lba, 2352);
        if (kind == Kind::RawMode1)
            return RawMode1(lba);
        if (kind == Kind::Garbled)  // sync, header and EDC/ECC that the library rebuilds
            return std::string(16, '\x5A') + UserData(lba, 2048) + std::string(288, '\x5A');
        return UserData(lba, 2048);
    }

    static int Callback(int first, void* buffer, unsigned size, unsigned* delivered, void* self)
    {
        auto* host = static_cast<Host*>(self);
        std::lock_guard<std::mutex> lock(host->mutex);
        host->calls.push_back(first);
        if (host->calls.size() == 1 && host->atFirstCall)
            host->atFirstCall();
        if (first == host->refuseAt)
            return 177;
        *delivered = 0;
        if (host->deliverNothing)
            return 0;
        auto* out = static_cast<char*>(buffer);
        int lba = first;
        int whole = 0;
        for (int n = 0; n <= host->batch; ++n, ++lba) {
            const std::string sector = host->Sector(lba);
            if (*delivered + sector.size() > size)
                break;
            // The last one only half: it is asked for again.
            const std::size_t bytes = n == host->batch ? sector.size() / 2 : sector.size();
            std::memcpy(out + *delivered, sector.data(), bytes);
            *delivered += static_cast<unsigned>(bytes);
            whole += bytes == sector.size() ? 1 : 0;
        }
        host->wholes.push_back(whole);
        return 0;
    }
};

class RAWProjectTest : public CDProjectTest {
protected:
    // The two tracks: Mode 1 data (parts as given), then audio behind a pause.
    static std::vector<RAWTrackEntry> TwoTracks(int host = 0x04, int rebuilt = 0)
    {
        return {Entry(1, 1, 1, host, rebuilt, 0, kData), Entry(2, 0, 0, 0, 0, kData, kPause),
                Entry(2, 1, 0, 0x04, 0, kData + kPause, kAudio)};
    }

    int Structure(const std::vector<RAWTrackEntry>& entries)
    {
        std::vector<RAWTrackEntry> copy = entries;
        return SetRAWStructure(copy.data(), static_cast<int>(copy.size()));
    }

    // The emulated disc holds the host's sectors: valid Mode 1 sectors with
    // its user data, silence in the pause, its audio.
    void ExpectDiscHolds(Host& host)
    {
        const Testing::EmulatedMedium& medium = *drive->GetMedium();
        std::uint8_t sector[2352];
        for (int lba = 0; lba < kData + kPause + kAudio; ++lba) {
            ASSERT_TRUE(medium.ReadSector(lba, sector)) << lba;
            const std::string got(reinterpret_cast<const char*>(sector), sizeof sector);
            if (lba < kData)
                ASSERT_TRUE(RawMode1(lba) == got) << "data sector " << lba;
            else if (lba < kData + kPause)
                ASSERT_TRUE(std::string(2352, '\0') == got) << "pause sector " << lba;
            else
                ASSERT_TRUE(host.Sector(lba) == got) << "audio sector " << lba;
        }
        std::vector<Testing::MediumTrack> tracks;
        for (const Testing::MediumTrack& t : medium.GetTracks()) {
            if (!t.invisible)
                tracks.push_back(t);
        }
        ASSERT_EQ(2u, tracks.size());
        EXPECT_EQ(0, tracks[0].start);
        EXPECT_EQ(4, tracks[0].control & 0x04);
        EXPECT_EQ(kData + kPause, tracks[1].start);
        EXPECT_EQ(0, tracks[1].control & 0x04);
    }

    // A RAW project of the two tracks, disc at once, whose sectors come
    // from host.
    void TwoTracksFrom(Host& host)
    {
        ASSERT_EQ(0, SetRAWDataEventCallback(&Host::Callback, &host));
        ASSERT_EQ(0, CreateProject(QLN_PROJECT_RAW, -1));
        ASSERT_EQ(0, SetOptions(Options(QLN_WRITE_DAO)));
        ASSERT_EQ(0, Structure(TwoTracks()));
    }

    // Each call asked from the first sector the calls before it left out
    // (the pause between the tracks is not the host's).
    static void ExpectContinuousCalls(Host& host)
    {
        std::lock_guard<std::mutex> lock(host.mutex);
        ASSERT_FALSE(host.calls.empty());
        EXPECT_EQ(0, host.calls.front());
        int next = 0;
        for (std::size_t i = 0; i < host.calls.size(); ++i) {
            if (next == kData)
                next += kPause;
            EXPECT_EQ(next, host.calls[i]) << "call " << i;
            next = host.calls[i] + host.wholes[i];
        }
        EXPECT_EQ(kData + kPause + kAudio, next);
    }
};

// Session at once and raw with a cue sheet (the host gives user data; the
// recorder or the raw task makes sync, header and EDC/ECC); raw with the
// host's whole sectors; and the host's sync and EDC/ECC rebuilt.
TEST_F(RAWProjectTest, TheDiscHoldsWhatTheHostDelivered)
{
    Start();
    struct Case {
        const char* name;
        int method;
        int host;
        int rebuilt;
        Host::Kind kind;
    } cases[] = {
            {"session at once", QLN_WRITE_DAO, 0x04, 0, Host::Kind::UserData},
            {"raw from a cue sheet", QLN_WRITE_DAO96, 0x04, 0, Host::Kind::UserData},
            {"raw with the host's sectors", QLN_WRITE_DAO, 0x0D, 0, Host::Kind::RawMode1},
            {"host's sync and EDC rebuilt", QLN_WRITE_DAO, 0x0D, 0x09, Host::Kind::Garbled},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        drive->InsertMedium(Testing::MediumKind::CdR);
        Host host;
        host.kind = c.kind;
        ASSERT_EQ(0, SetRAWDataEventCallback(&Host::Callback, &host));
        ASSERT_EQ(0, CreateProject(QLN_PROJECT_RAW, -1));
        ASSERT_EQ(0, SetOptions(Options(c.method)));
        ASSERT_EQ(0, Structure(TwoTracks(c.host, c.rebuilt)));
        ASSERT_EQ("", BurnAndWait());
        ExpectDiscHolds(host);
        ExpectContinuousCalls(host);
    }
}

// Session at once to the BIN/CUE image recorder: the BIN holds the host's
// sectors as the disc would, and the log tells of no failure.
TEST_F(RAWProjectTest, TheImageRecorderHoldsWhatTheHostDelivered)
{
    Start(true);
    const std::string cue = dir.Path("raw.cue");
    UseImageRecorder(cue);
    Host host;
    ASSERT_NO_FATAL_FAILURE(TwoTracksFrom(host));
    ASSERT_EQ("", BurnAndWait());
    ExpectAnHonestLog();
    std::string expected;
    for (int lba = 0; lba < kData; ++lba)
        expected += RawMode1(lba);
    expected += std::string(std::size_t(kPause) * 2352, '\0');
    for (int lba = kData + kPause; lba < kData + kPause + kAudio; ++lba)
        expected += host.Sector(lba);
    const std::string bin = ScratchDir::ReadAll(dir.Path("raw.bin"));
    ASSERT_EQ(expected.size(), bin.size());
    EXPECT_TRUE(expected == bin);
    ExpectContinuousCalls(host);
}

// GetBurnDevice answers the image recorder's letter while its job writes
// the image as before and after the job; the image being written is no disc
// to open.
TEST_F(RAWProjectTest, TheBurnDeviceIsNamedWhileItsImageIsWritten)
{
    Start(true);
    UseImageRecorder(dir.Path("raw.cue"));
    const auto letters = [](int* code) {
        char text[8] = {};
        int length = sizeof text;
        *code = GetBurnDevice(text, &length);
        return std::string(text);
    };
    int before = -1;
    int during = -1;
    int after = -1;
    EXPECT_EQ("#", letters(&before));
    Host host;
    std::string named;
    host.atFirstCall = [&] { named = letters(&during); };
    ASSERT_NO_FATAL_FAILURE(TwoTracksFrom(host));
    ASSERT_EQ("", BurnAndWait());
    EXPECT_EQ("#", named);
    EXPECT_EQ("#", letters(&after));
    EXPECT_EQ(0, before);
    EXPECT_EQ(0, during);
    EXPECT_EQ(0, after);
}

// The cue sheet is written as the burn ends: a link put at its path while
// the burn runs (after Burn checked the path) is replaced, not followed.
// The link's target stays as it was, and bchunk splits the BIN by the cue
// sheet into the host's tracks.
TEST_F(RAWProjectTest, ALinkPutAtTheCueSheetDuringTheBurnIsReplacedNotFollowed)
{
    QLN_REQUIRE_TOOLS("bchunk");
    Start(true);
    const std::string cue = dir.Path("raw.cue");
    const std::string victim = dir.Write("victim.txt", "keep me");
    UseImageRecorder(cue);
    Host host;
    host.atFirstCall = [&] { EXPECT_EQ(0, symlink(victim.c_str(), cue.c_str())); };
    ASSERT_NO_FATAL_FAILURE(TwoTracksFrom(host));
    ASSERT_EQ("", BurnAndWait());
    EXPECT_EQ(ScratchDir::ReadAll(victim), "keep me");
    ASSERT_FALSE(std::filesystem::is_symlink(cue));

    const std::vector<std::string> tracks = SplitWithBchunk(cue, "split");
    ASSERT_EQ(2u, tracks.size());
    std::string data;
    for (int lba = 0; lba < kData; ++lba)
        data += UserData(lba, 2048);
    EXPECT_TRUE(ScratchDir::ReadAll(tracks[0]).substr(0, data.size()) == data);
    std::string audio;
    for (int lba = kData + kPause; lba < kData + kPause + kAudio; ++lba)
        audio += host.Sector(lba);
    const std::string wave = ScratchDir::ReadAll(tracks[1]);
    ASSERT_GE(wave.size(), 44u);
    EXPECT_TRUE(wave.substr(44) == audio);
}

// The folder of the BIN moved while the burn writes it (from the job's
// thread), and another folder made at its old path: the cue sheet is written
// beside the BIN in the moved folder, where both stay whole, and the new
// folder stays empty; the burn fails, as nothing is at the path it was asked
// to write, and the log says where the image's folder left its path.
TEST_F(RAWProjectTest, TheCueSheetFollowsTheBinIntoItsMovedFolder)
{
    Start(true);
    const std::string folder = dir.Path("out");
    const std::string moved = dir.Path("moved");
    std::filesystem::create_directories(folder);
    UseImageRecorder(folder + "/raw.bin");
    Host host;
    host.atFirstCall = [&] {
        EXPECT_EQ(0, rename(folder.c_str(), moved.c_str()));
        std::filesystem::create_directories(folder);
    };
    ASSERT_NO_FATAL_FAILURE(TwoTracksFrom(host));
    EXPECT_EQ("Write error: No such file or directory", BurnAndWait());
    const std::string log = SavedLog();
    EXPECT_EQ(1u, qlntest::CountOf(log, " Error: The image is no longer at its path (its folder was renamed, moved or "
                                        "removed during the job): " +
                                                folder + "/raw.bin\r\n"))
            << log;
    EXPECT_EQ(std::string::npos, log.find("could not be written")) << log;
    EXPECT_TRUE(std::filesystem::is_empty(folder));
    const std::unique_ptr<ParsedCueSheet> sheet = ParseCueSheetFile(KString((moved + "/raw.cue").c_str()));
    ASSERT_EQ(2u, sheet->files.at(0).tracks.size());
    EXPECT_EQ(std::size_t(kData + kPause + kAudio) * 2352, std::filesystem::file_size(moved + "/raw.bin"));
}

// The folder of the BIN removed while the burn writes it, session at once
// and raw: its cue sheet cannot be written there, and the burn fails with
// the write error any image that cannot be written fails with, naming the
// cause; the log's error line names the cue sheet.
TEST_F(RAWProjectTest, ABinWhoseFolderIsRemovedFailsWithTheWriteError)
{
    Start(true);
    for (const int method : {QLN_WRITE_DAO, QLN_WRITE_DAO96}) {
        SCOPED_TRACE(method);
        const std::string folder = dir.Path("gone");
        std::filesystem::create_directories(folder);
        UseImageRecorder(folder + "/raw.bin");
        Host host;
        host.atFirstCall = [&] { std::filesystem::remove_all(folder); };
        ASSERT_NO_FATAL_FAILURE(TwoTracksFrom(host));
        ASSERT_EQ(0, SetOptions(Options(method)));
        EXPECT_EQ("Write error: No such file or directory", BurnAndWait());
        const std::string log = SavedLog();
        const std::string line =
                "Error: The cue sheet could not be written: " + folder + "/raw.cue (No such file or directory)";
        const std::size_t first = log.find(line);
        EXPECT_NE(std::string::npos, first) << log;
        EXPECT_EQ(std::string::npos, log.find(line, first + 1)) << log;
    }
}

// A host's file moved onto the BIN while the burn writes it, or a hard link
// of one put there: the burn never writes into it, fails (its image has no
// name left) and leaves it in place, removing only the cue sheet it made;
// the log says what it left.
TEST_F(RAWProjectTest, AFileMovedOntoTheImageDuringTheBurnIsLeftAsItIs)
{
    Start(true);
    for (const bool hardLink : {false, true}) {
        SCOPED_TRACE(hardLink);
        const std::string bin = dir.Path("moved.bin");
        const std::string host = dir.Write("host.bin", "the host's bytes");
        UseImageRecorder(bin);
        Host data;
        data.atFirstCall = [&] {
            if (hardLink) {
                EXPECT_EQ(0, link(host.c_str(), dir.Path("other.bin").c_str()));
                EXPECT_EQ(0, rename(dir.Path("other.bin").c_str(), bin.c_str()));
            } else {
                EXPECT_EQ(0, rename(host.c_str(), bin.c_str()));
            }
        };
        ASSERT_NO_FATAL_FAILURE(TwoTracksFrom(data));
        EXPECT_NE("", BurnAndWait());
        EXPECT_EQ(ScratchDir::ReadAll(bin), "the host's bytes");
        if (hardLink) {
            EXPECT_EQ(ScratchDir::ReadAll(host), "the host's bytes");
        }
        EXPECT_FALSE(std::filesystem::exists(dir.Path("moved.cue")));
        EXPECT_NE(std::string::npos, SavedLog().find("The image of the failed job was left in place: " + bin +
                                                     " names a file the job did not create"));
        std::filesystem::remove(bin);
        std::filesystem::remove(host);
    }
}

// The sectors come from the project's data file: each entry's range.
TEST_F(RAWProjectTest, TheDiscHoldsTheDataFile)
{
    Start();
    Host host;
    std::string file = "header";  // the entries begin behind it
    for (int lba = 0; lba < kData; ++lba)
        file += host.Sector(lba);
    for (int lba = kData + kPause; lba < kData + kPause + kAudio; ++lba)
        file += host.Sector(lba);
    const std::string path = dir.Write("raw.dat", file);
    ASSERT_EQ(0, CreateProject(QLN_PROJECT_RAW, -1));
    ASSERT_EQ(0, AddSource(path));
    std::vector<RAWTrackEntry> entries = TwoTracks();
    entries[0].FileOffsetLow = 6;
    entries[2].FileOffsetLow = 6 + kData * 2048;
    ASSERT_EQ(0, Structure(entries));
    ASSERT_EQ("", BurnAndWait());
    ExpectDiscHolds(host);

    // A file shorter than its entries is refused.
    dir.Write("raw.dat", file.substr(0, file.size() - 1));
    ASSERT_EQ(0, CreateProject(QLN_PROJECT_RAW, -1));
    ASSERT_EQ(0, AddSource(path));
    ASSERT_EQ(0, Structure(entries));
    drive->InsertMedium(Testing::MediumKind::CdR);
    EXPECT_EQ(Result::NotAllowed, Prepare());
}

// A DVD takes one Mode 1 track of 2048-byte sectors.
TEST_F(RAWProjectTest, ADVDHoldsTheHostsTrack)
{
    drive->InsertMedium(Testing::MediumKind::DvdPlusR);
    Start();
    Host host;
    ASSERT_EQ(0, SetRAWDataEventCallback(&Host::Callback, &host));
    ASSERT_EQ(0, CreateProject(QLN_PROJECT_RAW, -1));
    ASSERT_EQ(0, Structure({Entry(1, 1, 1, 0x04, 0, 0, kData)}));
    ASSERT_EQ("", BurnAndWait());
    const std::string iso = dir.Path("dvd.iso");
    std::string error;
    ASSERT_TRUE(Testing::MediumImage::ExportIso(*drive->GetMedium(), iso, &error)) << error;
    const std::string written = ScratchDir::ReadAll(iso);
    ASSERT_GE(written.size(), static_cast<std::size_t>(kData) * 2048);
    for (int lba = 0; lba < kData; ++lba)
        ASSERT_TRUE(host.Sector(lba) == written.substr(static_cast<std::size_t>(lba) * 2048, 2048)) << lba;

    // Two tracks do not fit a DVD.
    drive->InsertMedium(Testing::MediumKind::DvdPlusR);
    ASSERT_EQ(0, Structure(TwoTracks()));
    EXPECT_EQ(Result::NotAllowed, Prepare());
}

// A host that refuses sectors fails the burn with its code; one that
// delivers nothing fails it too.
TEST_F(RAWProjectTest, AHostThatRefusesOrDeliversNothingFailsTheBurn)
{
    Start();
    char text[256];
    int length = sizeof text;
    ASSERT_EQ(0, GetText(177, text, &length));
    const std::string refused = text;
    length = sizeof text;
    ASSERT_EQ(0, GetText(Result::GeneralError, text, &length));
    const std::string nothing = text;
    for (const bool refuse : {true, false}) {
        drive->InsertMedium(Testing::MediumKind::CdR);
        Host host;
        host.batch = 20;
        host.refuseAt = refuse ? 42 : -1;
        host.deliverNothing = !refuse;
        ASSERT_EQ(0, SetRAWDataEventCallback(&Host::Callback, &host));
        ASSERT_EQ(0, CreateProject(QLN_PROJECT_RAW, -1));
        ASSERT_EQ(0, Structure(TwoTracks()));
        EXPECT_EQ(refuse ? refused : nothing, BurnAndWait());
    }
}

TEST_F(RAWProjectTest, StructuresAreChecked)
{
    Start();
    ASSERT_EQ(0, CreateProject(QLN_PROJECT_ISO, -1));
    EXPECT_EQ(Result::NotAllowedForBurner, Structure(TwoTracks()));
    ASSERT_EQ(0, CreateProject(QLN_PROJECT_RAW, -1));
    EXPECT_EQ(Result::BadParameter, SetRAWStructure(nullptr, 1));
    RAWTrackEntry one = Entry(1, 1, 1, 4, 0, 0, 300);
    EXPECT_EQ(Result::BadParameter, SetRAWStructure(&one, 0));
    struct Case {
        const char* name;
        std::vector<RAWTrackEntry> entries;
        int expected;
    } cases[] = {
            {"one track", {Entry(1, 1, 1, 0x04, 0, 0, 300)}, 0},
            {"lead-in first",
             {Entry(0, 0, 1, 0, 0, 0, 0), Entry(1, 0, 1, 0, 0, -150, 150), Entry(1, 1, 1, 4, 0, 0, 300)},
             0},
            {"type 5", {Entry(1, 1, 5, 0x04, 0, 0, 300)}, Result::BadParameter},
            {"sub-header of Mode 1", {Entry(1, 1, 1, 0x06, 0, 0, 300)}, Result::BadParameter},
            {"sync of audio", {Entry(1, 1, 0, 0x05, 0, 0, 300)}, Result::BadParameter},
            {"rebuilt part not supplied", {Entry(1, 1, 1, 0x04, 0x08, 0, 300)}, Result::BadParameter},
            {"299 sectors of index 1", {Entry(1, 1, 1, 0x04, 0, 0, 299)}, Result::BadParameter},
            {"track 2 first", {Entry(2, 1, 1, 0x04, 0, 0, 300)}, Result::BadParameter},
            {"track 100", {Entry(1, 1, 0, 0x04, 0, 0, 300), Entry(100, 1, 0, 0x04, 0, 300, 300)}, Result::BadParameter},
            {"a track skipped",
             {Entry(1, 1, 0, 0x04, 0, 0, 300), Entry(3, 1, 0, 0x04, 0, 300, 300)},
             Result::BadParameter},
            {"index 2 before index 1",
             {Entry(1, 0, 0, 0, 0, -150, 150), Entry(1, 2, 0, 0x04, 0, 0, 300)},
             Result::BadParameter},
            {"a gap between entries",
             {Entry(1, 1, 0, 0x04, 0, 0, 300), Entry(2, 1, 0, 0x04, 0, 310, 300)},
             Result::BadParameter},
            {"overlapping entries",
             {Entry(1, 1, 0, 0x04, 0, 0, 300), Entry(2, 1, 0, 0x04, 0, 299, 300)},
             Result::BadParameter},
            {"lead-out not at the end",
             {Entry(1, 1, 0, 0x04, 0, 0, 300), Entry(170, 1, 0, 0, 0, 301, 0)},
             Result::BadParameter},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, Structure(c.entries)) << c.name;

    // Without a data file or a RAWData callback there is nothing to write.
    drive->InsertMedium(Testing::MediumKind::CdR);
    ASSERT_EQ(0, Structure(TwoTracks()));
    EXPECT_EQ(Result::NotAllowed, Prepare());
}

}  // namespace
