// Audio tracks of a CD through the exports: grabbed into MP3 and Ogg Vorbis
// files (from the emulated CD and from a BIN/CUE image through the image
// file drive) whose decoded PCM is the track's, in place and tagged from the
// CD-Text; a grab that fails leaves no file; played on the sound output to
// the end and aborted; the disc stopped after a grab but never under a later
// job.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <thread>

#include "api/registry/DeviceManager.h"
#include "api/session/Quillon.h"
#include "api/tests/DiscExportSupport.h"
#include "cddb/records/TagRecords.h"
#include "engine/audio/AudioGrabbingTask.h"
#include "platform/LibraryLoader.h"
#include "testing/engine/MemoryItem.h"
#include "testing/support/AudioFixtures.h"
#include "testing/support/SmallDisk.h"

using namespace disctest;

namespace {

constexpr std::size_t kSector = 2352;
// Track 1 begins with a block of digital silence and 6 more zero bytes:
// its first sound is in the middle of a frame.
constexpr std::size_t kLeadingZeros = 27 * kSector + 6;
// A tone starts at sin(0): its first frame is digital silence too.
constexpr std::size_t kSilentFirstFrame = 4;

struct AudioDisc {
    std::vector<std::string> pcm;  // each track's data from index 1
};

// Two audio tracks of tones with CD-Text, burned into "D", which becomes the
// read recorder.
AudioDisc BurnAudioDisc(apitest::HostRig& rig)
{
    AudioDisc disc;
    std::string one = qlntest::TonePcm(150 * 588, 440.0, 550.0);
    std::fill(one.begin(), one.begin() + kLeadingZeros, '\0');
    disc.pcm = {one, qlntest::TonePcm(225 * 588, 330.0, 770.0)};
    Projects::CDTrackList list;
    list.discText.title = KString("Album");
    const char* titles[] = {"One", "Two"};
    for (std::size_t i = 0; i < disc.pcm.size(); ++i) {
        Projects::CDTrack track;
        track.pregap = 150;
        track.text.title = KString(titles[i]);
        track.text.performer = KString("Player");
        std::vector<std::uint8_t> data(disc.pcm[i].begin(), disc.pcm[i].end());
        const auto sectors = static_cast<std::uint32_t>(data.size() / kSector);
        track.items.emplace_back(new enginetest::MemoryItem("track", std::move(data), kSector, sectors));
        list.tracks.push_back(std::move(track));
    }
    EXPECT_EQ(0, rig.BurnTrackList(std::move(list)));
    EXPECT_EQ(0, SetReadDevice('D'));
    return disc;
}

AudioGrabRecord GrabRecord(std::uint8_t format, std::uint8_t tagSource)
{
    AudioGrabRecord record{};
    record.EncoderFormat = format;
    record.EncoderSetting1 = format == 0 ? 192 : 0;
    record.EncoderSetting2 = format == 0 ? 0 : 6;
    record.EncoderSetting3 = format == 0 ? 2 : 0;
    record.TagSource = tagSource;
    return record;
}

std::string Decoded(const std::string& path)
{
    return qlntest::RunToolOk({"ffmpeg", "-v", "error", "-i", path, "-f", "s16le", "-ac", "2", "-ar", "44100", "-"})
            .out;
}

// The decoded file holds track number of the read recorder's disc (data
// from index 1, then the silence up to the track's end) from its first sound
// frame on: same length, and the samples in place (a file started mid-frame
// would swap and garble every sample).
void ExpectTrackPcm(const std::string& file, int number, const std::string& track, std::size_t skipped)
{
    TrackInformation info;
    ASSERT_EQ(0, GetTrackInformation(-2, number, &info));
    std::string whole = track;
    whole.resize(static_cast<std::size_t>(info.size) * kSector, '\0');
    const std::string decoded = Decoded(file);
    const std::string expected = whole.substr(skipped);
    EXPECT_EQ(decoded.size(), expected.size());
    EXPECT_GT(qlntest::Correlation(expected, decoded), 0.98);
    EXPECT_LT(qlntest::Correlation(track.substr(skipped + 2), decoded), 0.5);
}

TEST(AudioTracksTest, GrabbedTracksDecodeToTheTracksPcmWithTheirTags)
{
    QLN_REQUIRE_TOOLS("ffmpeg", "mpg123", "ogginfo", "id3v2", "vorbiscomment");
    apitest::HostRig rig(Testing::QuickDrive());
    rig.Start();
    const AudioDisc disc = BurnAudioDisc(rig);

    // MP3 of track 1, tags from the CD-Text (ID3v1 and ID3v2).
    const std::string mp3 = rig.dir.Path("one.mp3");
    ASSERT_EQ(0, GrabAudioTrack(GrabRecord(0, 1), 1, mp3.c_str()));
    EXPECT_EQ("", rig.FinishJob());
    EXPECT_EQ(0, qlntest::RunTool({"mpg123", "-t", mp3}).status);
    const std::string id3 = qlntest::RunToolOk({"id3v2", "-l", mp3}).out;
    EXPECT_NE(id3.find("TIT2"), std::string::npos) << id3;
    EXPECT_NE(id3.find("One"), std::string::npos) << id3;
    EXPECT_NE(id3.find("Player"), std::string::npos) << id3;
    EXPECT_NE(id3.find("id3v1 tag info"), std::string::npos) << id3;
    ExpectTrackPcm(mp3, 1, disc.pcm[0], kLeadingZeros - 2);

    // Ogg Vorbis of track 2, Vorbis comments from the CD-Text.
    const std::string ogg = rig.dir.Path("two.ogg");
    ASSERT_EQ(0, GrabAudioTrack(GrabRecord(1, 1), 2, ogg.c_str()));
    EXPECT_EQ("", rig.FinishJob());
    EXPECT_EQ(0, qlntest::RunTool({"ogginfo", ogg}).status);
    const std::string comments = qlntest::RunToolOk({"vorbiscomment", "-l", ogg}).out;
    EXPECT_NE(comments.find("TITLE=Two\n"), std::string::npos) << comments;
    EXPECT_NE(comments.find("ARTIST=Player\n"), std::string::npos) << comments;
    ExpectTrackPcm(ogg, 2, disc.pcm[1], kSilentFirstFrame);

    // The same track from the disc's BIN/CUE image through the image-file drive.
    const std::string bin = rig.dir.Path("disc.bin"), cue = rig.dir.Path("disc.cue");
    ASSERT_TRUE(Testing::MediumImage::ExportBinCue(*rig.drive->GetMedium(), bin, cue));
    rig.ReadImageFile(cue);
    const std::string image = rig.dir.Path("image.ogg");
    ASSERT_EQ(0, GrabAudioTrack(GrabRecord(1, 0), 2, image.c_str()));
    EXPECT_EQ("", rig.FinishJob());
    ExpectTrackPcm(image, 2, disc.pcm[1], kSilentFirstFrame);

    // Refusals: a format the encoder does not know ends the job with the text
    // of Result::NotSupported (143); a track the disc does not have; a null
    // path.
    ASSERT_EQ(0, GrabAudioTrack(GrabRecord(7, 0), 1, rig.dir.Path("x.bin").c_str()));
    EXPECT_EQ("Not supported", rig.FinishJob());
    EXPECT_NE(0, GrabAudioTrack(GrabRecord(0, 0), 9, rig.dir.Path("x.mp3").c_str()));
    EXPECT_EQ(Result::BadParameter, GrabAudioTrack(GrabRecord(0, 0), 1, nullptr));
}

// An encoder library of the fourteen functions only (no save or tag write
// through a descriptor) makes the grabbed file itself, at the path: it is
// whole and tagged all the same; a second grab to that path fails and
// keeps it.
TEST(AudioTracksTest, AnEncoderLibraryOfTheFourteenFunctionsMakesTheFileItself)
{
    QLN_REQUIRE_TOOLS("ffmpeg", "id3v2");
    // The library built here without its two functions that take descriptors.
    struct FourteenFunctions : Platform::LibraryLoader {
        std::unique_ptr<Platform::LoadedLibrary> Load(const KString& name) override
        {
            struct Without : Platform::LoadedLibrary {
                std::unique_ptr<Platform::LoadedLibrary> all;
                void* GetSymbol(const char* symbol) const override
                {
                    const std::string_view wanted(symbol);
                    return wanted == "WbxEncoderSaveTo" || wanted == "WbxTagsWriteToDescriptor"
                                   ? nullptr
                                   : all->GetSymbol(symbol);
                }
            };
            auto module = std::make_unique<Without>();
            module->all = Platform::LibraryLoader::System().Load(name);
            return module->all ? std::move(module) : nullptr;
        }
    } loader;
    Projects::EncoderLibrary library(loader);
    ASSERT_TRUE(library.IsAvailable());
    EXPECT_FALSE(library.TakesDescriptors());

    apitest::HostRig rig(Testing::QuickDrive());
    rig.Start();
    const AudioDisc disc = BurnAudioDisc(rig);
    std::unique_ptr<DrvLib::MMDevice> recorder(NewSDK::GetQuillon()->GetDeviceManager()->OpenReadDevice());
    ASSERT_NE(nullptr, recorder);
    const std::string mp3 = rig.dir.Path("one.mp3");
    const auto grab = [&] {
        return Projects::AudioGrabbingTask(GrabRecord(0, 1), 1, KString(mp3.c_str()), nullptr, nullptr, nullptr,
                                           library)
                .Run(recorder.get());
    };
    ASSERT_EQ(0, grab());
    const std::string id3 = qlntest::RunToolOk({"id3v2", "-l", mp3}).out;
    EXPECT_NE(id3.find("One"), std::string::npos) << id3;
    ExpectTrackPcm(mp3, 1, disc.pcm[0], kLeadingZeros - 2);
    const std::uintmax_t size = std::filesystem::file_size(mp3);
    EXPECT_EQ(Result::GeneralError, grab());
    EXPECT_EQ(size, std::filesystem::file_size(mp3));
}

// Tags from network tags the session does not hold: the grab is refused at the
// call with Result::InvalidHandle (490) and a log line, before the disc is
// read or a file is written; tags from a held entry go into the file, and the
// handle is released by the grab. An entry released while the track is read
// fails the grab with Result::InvalidHandle (490), which then removes its
// file, as every failed grab does.
TEST(AudioTracksTest, AGrabFromNetworkTagsNeedsTheirHandle)
{
    QLN_REQUIRE_TOOLS("id3v2");
    apitest::HostRig rig(Testing::QuickDrive());
    rig.Start();
    BurnAudioDisc(rig);
    rig.drive->ClearLog();
    for (std::uint8_t source : {2, 3, 4}) {
        AudioGrabRecord record = GrabRecord(0, source);
        record.NetworkTagsHandle = 77;
        const std::string path = rig.dir.Path("refused" + std::to_string(source) + ".mp3");
        EXPECT_EQ(Result::InvalidHandle, GrabAudioTrack(record, 1, path.c_str())) << int{source};
        EXPECT_FALSE(std::filesystem::exists(path));
    }
    EXPECT_TRUE(rig.drive->GetLog().empty());
    const std::string log = rig.dir.Path("log.txt");
    ASSERT_EQ(0, SaveLogToFile(log.c_str()));
    EXPECT_NE(std::string::npos, ScratchDir::ReadAll(log).find("network tags handle 77, which is unknown"));

    DiscEntry entry;
    entry.artist = KString("Net Artist");
    TrackEntry first;
    first.title = KString("Net Title");
    entry.tracks = {first};
    int handle = -1;
    ASSERT_EQ(0, NewSDK::GetQuillon()->AddNetworkTags(entry, &handle));
    AudioGrabRecord record = GrabRecord(0, 2);
    record.NetworkTagsHandle = handle;
    const std::string tagged = rig.dir.Path("tagged.mp3");
    ASSERT_EQ(0, GrabAudioTrack(record, 1, tagged.c_str()));
    EXPECT_EQ("", rig.FinishJob());
    const std::string id3 = qlntest::RunToolOk({"id3v2", "-l", tagged}).out;
    EXPECT_NE(id3.find("Net Title"), std::string::npos) << id3;
    EXPECT_NE(id3.find("Net Artist"), std::string::npos) << id3;
    EXPECT_EQ(Result::InvalidHandle, CloseNetworkTagsHandle(handle));

    // The grab job itself, with tags whose entry the host has released.
    struct ReleasedTags : Projects::INetworkTrackTags {
        int GetNetworkTrackTagString(int, int, int, KString*) override { return Result::InvalidHandle; }
        int CloseNetworkTagsHandle(int) override { return Result::InvalidHandle; }
    } released;
    std::unique_ptr<DrvLib::MMDevice> recorder(NewSDK::GetQuillon()->GetDeviceManager()->OpenReadDevice());
    ASSERT_NE(nullptr, recorder);
    const std::string untagged = rig.dir.Path("untagged.mp3");
    std::unique_ptr<Projects::ITask> task(
            CreateAudioGrabbingTask(record, 1, KString(untagged.c_str()), nullptr, &released, nullptr));
    EXPECT_EQ(Result::InvalidHandle, task->Run(recorder.get()));
    EXPECT_FALSE(std::filesystem::exists(untagged));
}

// A grab that does not fit the disk fails and leaves no part of its file.
TEST(AudioTracksTest, AGrabThatDoesNotFitTheDiskLeavesNoFile)
{
    ScratchDir scratch;
    const qlntest::SmallDisk disk(scratch.Path("disk"), 16 << 10);
    QLN_REQUIRE_SMALL_DISK(disk);
    apitest::HostRig rig(Testing::QuickDrive());
    rig.Start();
    BurnAudioDisc(rig);
    for (const std::uint8_t format : {0, 1}) {
        SCOPED_TRACE(int{format});
        ASSERT_EQ(0, GrabAudioTrack(GrabRecord(format, 0), 2, disk.Path("two").c_str()));
        // BurnDone names the cause after the code's text.
        const std::string done = rig.FinishJob();
        EXPECT_NE(std::string::npos, done.find(": No space left on device")) << done;
        EXPECT_TRUE(std::filesystem::is_empty(disk.Path("")));
    }
}

// A grab into a folder removed while it encodes fails naming the cause, as
// a saved track does: the file has no name left when it is complete.
TEST(AudioTracksTest, AGrabIntoAFolderRemovedMeanwhileNamesTheCause)
{
    ScratchDir scratch;
    apitest::HostRig rig(Testing::QuickDrive());
    rig.Start();
    BurnAudioDisc(rig);
    const std::string folder = scratch.Path("gone");
    for (const std::uint8_t format : {0, 1}) {
        SCOPED_TRACE(int{format});
        std::filesystem::create_directories(folder);
        const std::string file = folder + "/two";
        // At the first read once the encoder has made its file.
        rig.drive->SetReadHook([&] {
            if (std::filesystem::exists(file))
                std::filesystem::remove_all(folder);
        });
        ASSERT_EQ(0, GrabAudioTrack(GrabRecord(format, 0), 2, file.c_str()));
        EXPECT_EQ(apitest::ResultText(Result::GeneralError) + ": No such file or directory", rig.FinishJob());
        rig.drive->SetReadHook(nullptr);
        EXPECT_FALSE(std::filesystem::exists(folder));
    }
}

TEST(AudioTracksTest, PlayingATrackReachesItsEndAndAnAbortStopsIt)
{
    apitest::HostRig rig(Testing::QuickDrive());
    rig.Start();
    BurnAudioDisc(rig);
    ASSERT_EQ(0, PlayAudioTrack(1));
    EXPECT_EQ(Result::NotAllowedWhileBurning, PlayAudioTrack(1));
    ASSERT_TRUE(rig.events.WaitForJobs(1));
    // Progress ends at exactly 100 % (after the flush).
    const std::vector<float> progress = rig.events.Progress();
    EXPECT_EQ("", rig.FinishJob());
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), 100.0f);

    ASSERT_EQ(0, PlayAudioTrack(2));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto asked = std::chrono::steady_clock::now();
    ASSERT_EQ(0, Abort());
    EXPECT_EQ("Operation aborted by user", rig.FinishJob());
    EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(1));
}

// Nothing the library loads writes to the host's standard error: ALSA's
// messages (an empty ALSA configuration has no "default" device) go to the
// library's log when a CD track plays; the player library's decoders say
// nothing of a file that is no audio (libmpg123, also behind libsndfile),
// nor the encoders of a grab.
TEST(AudioTracksTest, NothingTheLibraryLoadsWritesToTheHostsStandardError)
{
    QLN_REQUIRE_TOOLS("ffmpeg");
    ScratchDir scratch;
    ASSERT_EQ(0, setenv("ALSA_CONFIG_PATH", scratch.Write("alsa.conf", "").c_str(), 1));
    apitest::HostRig rig(Testing::QuickDrive());
    rig.Start();
    BurnAudioDisc(rig);
    const std::string noise = scratch.Write("notes.mp3", std::string(20000, 'x'));

    ::testing::internal::CaptureStderr();
    ASSERT_EQ(0, CreateProject(QLN_PROJECT_AUDIO, -1));
    EXPECT_EQ(Result::InvalidFileFormat, apitest::AddSource(noise));
    ASSERT_EQ(0, PlayAudioTrack(1));
    EXPECT_EQ("", rig.FinishJob());
    ASSERT_EQ(0, GrabAudioTrack(GrabRecord(0, 0), 1, scratch.Path("one.mp3").c_str()));
    EXPECT_EQ("", rig.FinishJob());
    ASSERT_EQ(0, GrabAudioTrack(GrabRecord(1, 0), 1, scratch.Path("one.ogg").c_str()));
    EXPECT_EQ("", rig.FinishJob());
    EXPECT_EQ("", ::testing::internal::GetCapturedStderr());

    const std::string log = scratch.Path("log.txt");
    ASSERT_EQ(0, SaveLogToFile(log.c_str()));
    EXPECT_NE(std::string::npos, ScratchDir::ReadAll(log).find("(snd_pcm_open_noupdate): Unknown PCM default"));
}

// START STOP UNIT with the start bit clear.
int StopsIn(const std::vector<Testing::LoggedCommand>& log)
{
    return static_cast<int>(std::count_if(log.begin(), log.end(), [](const Testing::LoggedCommand& c) {
        return c.cdb.size() > 4 && c.cdb[0] == 0x1B && (c.cdb[4] & 0x03) == 0;
    }));
}

TEST(AudioTracksTest, TheDiscStopsAfterAGrabButNeverUnderALaterJob)
{
    QLN_REQUIRE_TOOLS("ffmpeg");
    apitest::HostRig rig(Testing::QuickDrive());
    rig.Start();
    BurnAudioDisc(rig);
    const auto pause = std::chrono::milliseconds(2600);

    // A grab, then at once a play that runs past the stop's time: no stop.
    ASSERT_EQ(0, GrabAudioTrack(GrabRecord(0, 0), 1, rig.dir.Path("a.mp3").c_str()));
    EXPECT_EQ("", rig.FinishJob());
    rig.drive->ClearLog();
    ASSERT_EQ(0, PlayAudioTrack(2));
    EXPECT_EQ("", rig.FinishJob());
    std::this_thread::sleep_for(pause);
    EXPECT_EQ(0, StopsIn(rig.drive->GetLog()));

    // A grab alone: its disc stops once, two seconds later.
    ASSERT_EQ(0, GrabAudioTrack(GrabRecord(0, 0), 1, rig.dir.Path("b.mp3").c_str()));
    EXPECT_EQ("", rig.FinishJob());
    rig.drive->ClearLog();
    std::this_thread::sleep_for(pause);
    EXPECT_EQ(1, StopsIn(rig.drive->GetLog()));
}

}  // namespace
