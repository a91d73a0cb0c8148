// Test support for the CD projects driven through the exported functions:
// the rig with a CD-R, and the outside checks of written CD images (bchunk
// splits them into tracks, sox turns WAVE tracks into PCM; the tests require
// both).
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "api/include/QlnSDK.h"
#include "api/tests/HostRig.h"
#include "testing/support/AudioFixtures.h"
#include "testing/support/OutsideTools.h"
#include "testing/support/ScratchDir.h"

namespace disctest {

using apitest::AddSource;

// The rig with a CD-R in "D", and the options the CD projects' tests give.
class CDProjectTest : public apitest::HostTest {
protected:
    void SetUp() override { drive->InsertMedium(Testing::MediumKind::CdR); }
    // The options with the write method, not ejecting.
    static ProjectOptions Options(int writeMethod)
    {
        ProjectOptions options;
        EXPECT_EQ(0, GetOptions(&options));
        options.WriteMethod = writeMethod;
        options.EjectAfterBurn = 0;
        return options;
    }
};

// The tracks of a BIN/CUE pair as bchunk splits them ("-w": audio tracks as
// WAVE, data tracks as ISO or raw files), in the folder of the cue file:
// their paths in track order. bchunk takes a track's last INDEX line for its
// start, so it is given a copy of the sheet without the index points behind
// INDEX 01.
inline std::vector<std::string> SplitWithBchunk(const std::string& cue, const std::string& prefix)
{
    namespace fs = std::filesystem;
    const fs::path cuePath(cue);
    std::string bin = cuePath.string();
    bin.replace(bin.size() - 4, 4, ".bin");
    const std::string folder = cuePath.parent_path().string();
    std::string sheet;
    std::istringstream in(ScratchDir::ReadAll(cue));
    for (std::string line; std::getline(in, line);) {
        const std::size_t at = line.find("INDEX ");
        if (at != std::string::npos && line.compare(at + 6, 2, "00") != 0 && line.compare(at + 6, 2, "01") != 0)
            continue;
        sheet += line + "\n";
    }
    const std::string plainCue = folder + "/" + prefix + "bchunk.cue";
    qlntest::WriteFile(plainCue, sheet);
    // bchunk writes its tracks into the folder it runs in.
    qlntest::RunToolOkIn(folder, {"bchunk", "-w", bin, plainCue, prefix});
    std::vector<std::string> tracks;
    for (int n = 1; n <= 99; ++n) {
        char number[3];
        std::snprintf(number, sizeof number, "%02d", n);
        bool found = false;
        for (const char* extension : {".wav", ".iso", ".ugh", ".cdr"}) {
            const std::string path = folder + "/" + prefix + number + extension;
            if (fs::exists(path)) {
                tracks.push_back(path);
                found = true;
                break;
            }
        }
        if (!found)
            break;
    }
    return tracks;
}

// The CD-DA PCM of a WAVE track as sox reads it.
inline std::string WavePcm(const std::string& path)
{
    return qlntest::RunToolOk({"sox", path, "-t", "raw", "-e", "signed-integer", "-b", "16", "-c", "2", "-L", "-"}).out;
}

// A track holds the source: it begins with the source's PCM and only
// silence follows (the padding to whole sectors and the next track's pause).
inline void ExpectTrackHolds(const std::string& track, const std::string& source, const std::string& what)
{
    SCOPED_TRACE(what);
    ASSERT_FALSE(source.empty());
    ASSERT_GE(track.size(), source.size());
    EXPECT_TRUE(track.compare(0, source.size(), source) == 0) << "the track does not begin with the source";
    EXPECT_EQ(std::string::npos, track.find_first_not_of('\0', source.size())) << "more than silence follows";
    EXPECT_LT(track.size() - source.size(), (300u + 150u) * 2352u) << "too much silence follows";
}

// What the four calls that time an audio file answer (PlayAudioFile's
// playback stopped again; AddFile adds it to the current project), and the
// log they leave.
struct Timing {
    std::vector<int> codes;  // GetPrecisePlayTime, GetPlayTime, PlayAudioFile, AddFile
    double seconds = -1;
    int whole = -1;
    std::string log;
};

inline Timing TimePlayAndAdd(apitest::HostRig& rig, const std::string& path)
{
    Timing timing;
    rig.ClearProcessLog();
    timing.codes = {GetPrecisePlayTime(path.c_str(), &timing.seconds), GetPlayTime(path.c_str(), &timing.whole),
                    PlayAudioFile(path.c_str()), AddSource(path)};
    EXPECT_EQ(0, AudioFileStop());
    timing.log = rig.SavedLog();
    return timing;
}

// The host's record of the audio properties of a track ("01") or of the
// disc: no text, no index points, a pause of 2 seconds.
inline AudioFileProperty Property(const char* track)
{
    AudioFileProperty property;
    std::memset(&property, 0, sizeof property);
    property.FileName = track;
    property.Pause = 2;
    return property;
}

// A WAVE file of silence of the frames (44100 Hz, two channels, 16 bits)
// whose data are a hole of the file: long, and nothing on the disk.
inline void WriteSilentWave(const std::string& path, std::uint64_t frames)
{
    std::string header = std::string("RIFF....WAVEfmt ") + std::string(20, '\0') + "data....";
    const std::uint64_t bytes = frames * 4;
    qlntest::PutLittleEndian(header, 4, 36 + bytes, 4);
    qlntest::PutLittleEndian(header, 16, 16, 4);      // fmt size
    qlntest::PutLittleEndian(header, 20, 1, 2);       // PCM
    qlntest::PutLittleEndian(header, 22, 2, 2);       // channels
    qlntest::PutLittleEndian(header, 24, 44100, 4);   // frames a second
    qlntest::PutLittleEndian(header, 28, 176400, 4);  // bytes a second
    qlntest::PutLittleEndian(header, 32, 4, 2);       // bytes a frame
    qlntest::PutLittleEndian(header, 34, 16, 2);      // bits a sample
    qlntest::PutLittleEndian(header, 40, bytes, 4);
    qlntest::WriteFile(path, header);
    std::filesystem::resize_file(path, header.size() + bytes);
}

}  // namespace disctest
