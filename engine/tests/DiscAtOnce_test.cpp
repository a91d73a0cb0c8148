// Disc-at-once writing to the emulated CD-R: session at once (the recorder
// composes the sectors from the cue sheet) and raw with 96 bytes of
// sub-channel (the task composes every sector). Each disc kind is written
// both ways; the tracks the recorder recorded, the bytes of every sector and,
// for raw writing, every sector's EDC/ECC and every Q frame (checked by an
// independent python3 checker) must be right.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "devices/cd/CueSheet.h"
#include "devices/cd/SubchannelQ.h"
#include "engine/cache/DataProjectCacher.h"
#include "engine/tests/WriteTestSupport.h"
#include "engine/write/DAOTaskFactory.h"
#include "engine/write/SAOJob.h"
#include "foundation/ResultCode.h"
#include "testing/MediumImage.h"
#include "testing/engine/DiscAtOnceSupport.h"

using namespace Projects;
using Testing::MediumKind;

namespace {

const char* MethodName(int method) { return method == QLN_WRITE_DAO ? "DAO" : "DAO96"; }

struct Burned {
    int result = -1;
    std::vector<std::vector<std::uint8_t>> sources;
};

Burned Burn(writetest::EmulatedRig& rig, const daotest::DiscSpec& disc, int method, WriteParams params = {})
{
    Burned burned;
    CDTrackList list = daotest::MakeTrackList(disc, &burned.sources);
    params.finalize = true;
    std::unique_ptr<ITask> task(CreateDAOTaskForTracks(list, 4 << 20, params, nullptr, method));
    burned.result = task->Run(rig.device.get());
    return burned;
}

// The checker's report on the sectors from first to end (exclusive).
std::string DumpRaw(Testing::EmulatedMedium& medium, std::int32_t first, std::int32_t end, const std::string& path)
{
    std::string error;
    if (!Testing::MediumImage::ExportRaw(medium, first, end, path, &error))
        return error;
    return daotest::CheckRaw(path, first).Output();
}

TEST(DiscAtOnceTest, EveryDiscKindIsRecordedBothWays)
{
    QLN_REQUIRE_PYTHON_MODULES("crccheck");
    for (const daotest::DiscSpec& disc : daotest::Discs()) {
        for (int method : {QLN_WRITE_DAO, QLN_WRITE_DAO96}) {
            SCOPED_TRACE(std::string(disc.name) + " " + MethodName(method));
            writetest::EmulatedRig rig(MediumKind::CdR);
            const std::int32_t leadIn = rig.Medium().GetNextLeadIn();
            const Burned burned = Burn(rig, disc, method);
            ASSERT_EQ(burned.result, 0);

            // The tracks the recorder recorded.
            const std::vector<std::int32_t> starts = daotest::TrackStarts(disc);
            std::vector<const Testing::MediumTrack*> tracks;
            for (const Testing::MediumTrack& t : rig.Medium().GetTracks()) {
                if (!t.invisible)
                    tracks.push_back(&t);
            }
            ASSERT_EQ(tracks.size(), disc.tracks.size());
            for (std::size_t i = 0; i < tracks.size(); ++i) {
                EXPECT_EQ(tracks[i]->start, starts[i]) << "track " << i + 1;
                EXPECT_EQ((tracks[i]->control & 0x02) != 0, disc.tracks[i].copyPermitted);
                if (method == QLN_WRITE_DAO) {  // a raw write's ISRCs are checked in its Q frames
                    EXPECT_EQ(tracks[i]->isrc, disc.tracks[i].isrc);
                }
            }
            EXPECT_EQ(tracks.back()->End(), starts.back());
            EXPECT_EQ(rig.Medium().mcn, disc.mcn);

            // Every sector holds its host data.
            std::uint8_t sector[2352];
            for (std::size_t i = 0; i < disc.tracks.size(); ++i) {
                const daotest::TrackSpec& spec = disc.tracks[i];
                const std::uint32_t size = HostSectorSize(spec.form);
                for (std::uint32_t k = 0; k < spec.sectors; ++k) {
                    ASSERT_TRUE(rig.Medium().Sectors().Read(starts[i] + static_cast<std::int32_t>(k), sector));
                    ASSERT_TRUE(daotest::SameHostData(spec, sector, burned.sources[i].data() + std::size_t{k} * size))
                            << "track " << i + 1 << " sector " << k;
                }
            }

            if (method == QLN_WRITE_DAO96) {
                // Lead-in, program area and lead-out as the task composed them.
                ScratchDir dir;
                const std::string report = DumpRaw(rig.Medium(), leadIn, starts.back() + 6750, dir / "disc.raw");
                EXPECT_NE(report.find("\nok\n"), std::string::npos) << report;
                for (std::size_t i = 0; i < disc.tracks.size(); ++i)
                    EXPECT_NE(report.find("track " + std::to_string(i + 1) + " control " +
                                          std::to_string(tracks[i]->control) + " start " + std::to_string(starts[i])),
                              std::string::npos)
                            << report;
                EXPECT_NE(report.find("leadout " + std::to_string(starts.back())), std::string::npos) << report;
                for (std::size_t i = 0; i < disc.tracks.size(); ++i) {
                    if (disc.tracks[i].isrc[0] != '\0') {
                        EXPECT_NE(report.find("isrc " + std::to_string(i + 1) + " " + disc.tracks[i].isrc),
                                  std::string::npos)
                                << report;
                    }
                }
                if (disc.mcn[0] != '\0') {
                    EXPECT_NE(report.find(std::string("mcn ") + disc.mcn), std::string::npos) << report;
                }
                if (std::string(disc.name) == "mixed") {
                    // The checker sees a changed byte of a data sector and of a Q frame.
                    for (const std::int64_t offset : {std::int64_t{2448} * (-leadIn + 10) + 100,
                                                      std::int64_t{2448} * (-leadIn + 400) + 2352 + 30}) {
                        const std::string changed = dir / "changed.raw";
                        std::filesystem::copy_file(dir / "disc.raw", changed,
                                                   std::filesystem::copy_options::overwrite_existing);
                        std::FILE* f = std::fopen(changed.c_str(), "r+b");
                        ASSERT_NE(f, nullptr);
                        std::fseek(f, static_cast<long>(offset), SEEK_SET);
                        const int old = std::fgetc(f);
                        std::fseek(f, static_cast<long>(offset), SEEK_SET);
                        std::fputc(old ^ 0x40, f);
                        std::fclose(f);
                        EXPECT_EQ(daotest::CheckRaw(changed, leadIn).status, 1);
                    }
                }
            } else if (disc.title[0] != '\0') {
                // Session at once carries the CD-Text in the lead-in.
                EXPECT_FALSE(rig.Medium().cdText.empty());
            }
        }
    }
}

TEST(DiscAtOnceTest, TestWriteSendsNothingToTheMediumAndIsRefusedWithoutTestWriting)
{
    const daotest::DiscSpec disc = daotest::Discs()[1];
    for (int method : {QLN_WRITE_DAO, QLN_WRITE_DAO96}) {
        SCOPED_TRACE(MethodName(method));
        WriteParams params;
        params.testWrite = true;
        {
            writetest::EmulatedRig rig(MediumKind::CdR);
            EXPECT_EQ(Burn(rig, disc, method, params).result, 0);
            EXPECT_EQ(rig.Medium().GetLastSessionState(), Testing::SessionState::Empty);
            const std::vector<std::vector<std::uint8_t>> pages = rig.device->Pages();
            ASSERT_FALSE(pages.empty());
            EXPECT_EQ(pages.front()[2] & 0x1F, 0x10 | (method == QLN_WRITE_DAO ? 2 : 3));
        }
        // A recorder without test writing: refused before anything is sent.
        Testing::DriveModel model = Testing::QuickDrive();
        model.testWrite = false;
        writetest::EmulatedRig rig(MediumKind::CdR, 0, model);
        rig.recorder->ClearLog();
        EXPECT_EQ(Burn(rig, disc, method, params).result, Result::NotSupported);
        EXPECT_EQ(writetest::Join(writetest::WriteSequence(rig.recorder->GetLog())), "");
        EXPECT_EQ(rig.Medium().GetLastSessionState(), Testing::SessionState::Empty);
    }
}

TEST(DiscAtOnceTest, RawDataThatEndBeforeTheLeadOutFailWithoutClosing)
{
    // A cue sheet whose track is longer than the data offered for it.
    const daotest::DiscSpec disc = daotest::Discs()[0];
    std::vector<std::vector<std::uint8_t>> sources;
    CDTrackList list = daotest::MakeTrackList(disc, &sources);
    CueSheet sheet;
    list.tracks[0].items.emplace_back(new enginetest::MemoryItem("more", {}, 2048, 100));
    BuildDiscAtOnceCueSheet(list, sheet);
    list.tracks[0].items.pop_back();
    std::unique_ptr<BurnItemList> items = TakeDiscAtOnceItems(list);
    writetest::EmulatedRig rig(MediumKind::CdR);
    std::unique_ptr<ITask> task(CreateDAOTask(sheet, CreateDataProjectCacher(4 << 20, 0, items.get(), nullptr),
                                              WriteParams(), nullptr, QLN_WRITE_DAO96));
    EXPECT_EQ(task->Run(rig.device.get()), Result::GeneralError);
    EXPECT_EQ(writetest::WriteSequence(rig.recorder->GetLog()).back(), "PAGE");  // no SYNC
    EXPECT_EQ(rig.Medium().GetLastSessionState(), Testing::SessionState::Empty);
}

TEST(DiscAtOnceTest, StartAddressesAndWriteMethods)
{
    // The stream starts at the first track entry - 150; with CD-Text in the
    // lead-in, at the lead-in the recorder reports.
    const daotest::DiscSpec audio = daotest::Discs()[1];
    std::vector<std::vector<std::uint8_t>> sources;
    CDTrackList list = daotest::MakeTrackList(audio, &sources);
    CueSheet sheet;
    BuildDiscAtOnceCueSheet(list, sheet);
    EXPECT_TRUE(sheet.HasLeadInData());
    EXPECT_EQ(SAOJob::SessionFormatOf(sheet), 0x00);
    list.discText = CDTextTrackInfo();
    for (CDTrack& track : list.tracks)
        track.text = CDTextTrackInfo();
    BuildDiscAtOnceCueSheet(list, sheet);
    EXPECT_FALSE(sheet.HasLeadInData());

    std::vector<std::vector<std::uint8_t>> vcdSources;
    CDTrackList vcd = daotest::MakeTrackList(daotest::Discs()[3], &vcdSources);
    CueSheet vcdSheet;
    BuildDiscAtOnceCueSheet(vcd, vcdSheet);
    EXPECT_EQ(SAOJob::SessionFormatOf(vcdSheet), 0x20);

    // Lists the recorder could not take are refused while the task is made.
    CDTrackList shortPregap = daotest::MakeTrackList(audio, &sources);
    shortPregap.tracks[0].pregap = 100;
    EXPECT_THROW(BuildDiscAtOnceCueSheet(shortPregap, sheet), KException);
    CDTrackList badIndex = daotest::MakeTrackList(audio, &sources);
    badIndex.tracks[1].indexes = {500};
    EXPECT_THROW(BuildDiscAtOnceCueSheet(badIndex, sheet), KException);

    try {
        CreateDAOTask(sheet, nullptr, WriteParams(), nullptr, QLN_WRITE_TAO);
        ADD_FAILURE();
    } catch (const KException& e) {
        EXPECT_EQ(e.GetCode(), Result::NotAllowed);
    }
}

}  // namespace
