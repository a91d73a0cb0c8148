// Disc-at-once writing into BIN/CUE images: every disc kind, session at once
// and raw, through its image recorder. The cue sheet is read by our parser
// and by libcdio's cd-info, every track is read back by libcdio's cd-read at
// the address the cue gives and split out by bchunk, and both must equal the
// track's source.
#include <gtest/gtest.h>

#include <memory>

#include "devices/cd/CueSheetFile.h"
#include "devices/image/CueBinImageDevice.h"
#include "engine/tests/WriteTestSupport.h"
#include "engine/write/DAOTaskFactory.h"
#include "testing/engine/DiscAtOnceSupport.h"

using namespace Projects;

namespace {

std::unique_ptr<DrvLib::MMDevice> ImageRecorder(const std::string& kind, const std::string& path)
{
    const KString image(path.c_str());
    if (kind == "audio")
        return std::make_unique<DrvLib::CDAudioImageDevice>(image, true);
    if (kind == "mixed")
        return std::make_unique<DrvLib::CDMixedModeImageDevice>(image, true);
    if (kind == "vcd")
        return std::make_unique<DrvLib::CDVCDImageDevice>(image, true);
    return std::make_unique<DrvLib::CueBinImageDevice>(image, true);
}

// The bytes of a track that a reader returns per sector: audio samples,
// Mode 1 user data, XA sub-header and user data of each form.
std::vector<std::uint8_t> UserData(const daotest::TrackSpec& track, const std::vector<std::uint8_t>& source,
                                   std::uint32_t perSector, std::uint32_t skip)
{
    const std::uint32_t size = HostSectorSize(track.form);
    std::vector<std::uint8_t> out;
    for (std::uint32_t k = 0; k < track.sectors; ++k) {
        const std::uint8_t* sector = source.data() + std::size_t{k} * size + skip;
        out.insert(out.end(), sector, sector + perSector);
    }
    return out;
}

bool StartsWithThenZeros(const std::vector<std::uint8_t>& bytes, const std::vector<std::uint8_t>& prefix)
{
    if (bytes.size() < prefix.size() || !std::equal(prefix.begin(), prefix.end(), bytes.begin()))
        return false;
    return std::all_of(bytes.begin() + static_cast<std::ptrdiff_t>(prefix.size()), bytes.end(),
                       [](std::uint8_t b) { return b == 0; });
}

TEST(DiscAtOnceImagesTest, BinCueImagesOfEveryDiscKindReadBackEqual)
{
    QLN_REQUIRE_TOOLS("cd-info", "cd-read", "bchunk");
    for (const daotest::DiscSpec& disc : daotest::Discs()) {
        for (int method : {QLN_WRITE_DAO, QLN_WRITE_DAO96}) {
            SCOPED_TRACE(std::string(disc.name) + (method == QLN_WRITE_DAO ? " DAO" : " DAO96"));
            ScratchDir dir;
            const std::string bin = dir / "disc.bin";
            const std::string cue = dir / "disc.cue";
            std::unique_ptr<DrvLib::MMDevice> device = ImageRecorder(disc.name, bin);
            std::vector<std::vector<std::uint8_t>> sources;
            CDTrackList list = daotest::MakeTrackList(disc, &sources);
            WriteParams params;
            params.finalize = true;
            std::unique_ptr<ITask> task(CreateDAOTaskForTracks(list, 4 << 20, params, nullptr, method));
            ASSERT_EQ(task->Run(device.get()), 0);
            const std::vector<std::int32_t> starts = daotest::TrackStarts(disc);

            // Our parser: the tracks, their indexes and lengths.
            auto sheet = ParseCueSheetFile(KString(cue.c_str()));
            ASSERT_EQ(sheet->files.size(), 1u);
            const std::vector<ParsedCueTrack>& tracks = sheet->files[0].tracks;
            ASSERT_EQ(tracks.size(), disc.tracks.size());
            for (std::size_t i = 0; i < tracks.size(); ++i) {
                const daotest::TrackSpec& spec = disc.tracks[i];
                EXPECT_EQ(tracks[i].indexes.at(1).ToFrames(), starts[i]) << "track " << i + 1;
                if (i > 0 && spec.pregap > 0) {
                    EXPECT_EQ(tracks[i].indexes.at(0).ToFrames(), starts[i] - static_cast<std::int32_t>(spec.pregap));
                }
                for (std::size_t k = 0; k < spec.indexes.size(); ++k)
                    EXPECT_EQ(tracks[i].indexes.at(static_cast<std::uint32_t>(k + 2)).ToFrames(),
                              starts[i] + static_cast<std::int32_t>(spec.indexes[k]));
                EXPECT_EQ(tracks[i].isrc, spec.isrc);
                EXPECT_EQ(tracks[i].dcp, spec.copyPermitted);
                EXPECT_EQ(tracks[i].type, spec.form == CDTrackForm::Audio   ? CueTrackType::kAudio
                                          : spec.form == CDTrackForm::Mode1 ? CueTrackType::kMode1_2352
                                                                            : CueTrackType::kMode2_2352);
            }
            EXPECT_EQ(sheet->catalog, disc.mcn);
            if (method == QLN_WRITE_DAO) {
                EXPECT_EQ(sheet->title, disc.title);  // from the lead-in's CD-Text
            }

            // libcdio: the track addresses and the lead-out.
            const std::string info = qlntest::RunToolOk({"cd-info", "--no-header", "--no-device-info", "--no-cddb",
                                                         "--no-analyze", "--cue-file", cue})
                                             .Output();
            for (std::size_t i = 0; i < starts.size(); ++i) {
                char lsn[32];
                std::snprintf(lsn, sizeof lsn, "  %06d ", starts[i]);
                EXPECT_NE(info.find(lsn), std::string::npos) << "track " << i + 1 << "\n" << info;
            }

            // Each track as cd-read reads it at the cue's address, and as
            // bchunk splits it (up to the next track's index 1).
            const std::string split =
                    qlntest::RunToolOkIn(dir.Path(), {"bchunk", "-w", "disc.bin", "disc.cue", "t"}).Output();
            for (std::size_t i = 0; i < disc.tracks.size(); ++i) {
                const daotest::TrackSpec& spec = disc.tracks[i];
                const char* mode = "audio";
                std::uint32_t per = 2352, skip = 0;
                if (spec.form == CDTrackForm::Mode1) {
                    mode = "m1f1";
                    per = 2048;
                } else if (spec.form == CDTrackForm::XA) {
                    // cd-read gives Form 2 sectors from their sub-header on.
                    mode = spec.xaForm2 ? "m2f2" : "m2f1";
                    per = spec.xaForm2 ? 2324 : 2048;
                    skip = spec.xaForm2 ? 0 : 8;
                }
                const std::vector<std::uint8_t> expected = UserData(spec, sources[i], per, skip);
                const std::string read = dir / ("read" + std::to_string(i));
                ASSERT_TRUE(
                        qlntest::RunToolOk({"cd-read", "--cue-file", cue, "-m", mode, "-s", std::to_string(starts[i]),
                                            "-n", std::to_string(spec.sectors), "--no-header", "-o", read})
                                .Ok());
                const std::vector<std::uint8_t> got = qlntest::ReadFileBytes(read);
                EXPECT_TRUE(got == expected)
                        << "cd-read of track " << i + 1 << ": " << got.size() << " bytes for " << expected.size()
                        << " first diff at "
                        << (std::mismatch(got.begin(), got.end(), expected.begin(), expected.end()).first -
                            got.begin());

                const std::string name = std::string(i < 9 ? "t0" : "t") + std::to_string(i + 1) +
                                         (spec.form == CDTrackForm::Audio ? ".wav" : ".iso");
                std::vector<std::uint8_t> piece = qlntest::ReadFileBytes(dir / name);
                if (spec.form == CDTrackForm::Audio && piece.size() >= 44)
                    piece.erase(piece.begin(), piece.begin() + 44);  // the WAVE header
                // bchunk starts a track at its last index and gives 2048 bytes
                // of every Mode 2 sector, whatever its form.
                std::vector<std::uint8_t> want =
                        spec.form == CDTrackForm::XA ? UserData(spec, sources[i], 2048, 8) : expected;
                const std::size_t from = spec.indexes.empty() ? 0 : std::size_t{spec.indexes.back()} * per;
                want.erase(want.begin(), want.begin() + static_cast<std::ptrdiff_t>(from));
                EXPECT_TRUE(StartsWithThenZeros(piece, want))
                        << name << ": " << piece.size() << " bytes for " << want.size() << "\n"
                        << split;
            }
        }
    }
}

}  // namespace
