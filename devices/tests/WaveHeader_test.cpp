/*
 * Checks the CD audio WAVE header byte for byte against the start of a file that Python writes for
 * the same amount of sound.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "devices/cd/WaveHeader.h"
#include "testing/support/OutsideTools.h"
#include "testing/support/ScratchDir.h"

namespace {

// The header equals the one Python's wave module writes for CD audio.
TEST(WaveHeader, MatchesPythonWave)
{
    WaveHeader empty;
    EXPECT_EQ(empty.riffSize, 0u);
    EXPECT_EQ(empty.dataSize, 0u);
    WaveHeader header;
    header.SetDataSize(1764000);
    // The RIFF size counts what follows its own field: 36 more header bytes and the data, 1764000
    // + 36 = 1764036. The data are ten seconds of 44100 frames with 4 bytes each.
    EXPECT_EQ(header.riffSize, 1764036u);

    QLN_REQUIRE_TOOLS("python3");
    ScratchDir folder;
    const std::string path = folder.Path("cd.wav");
    const std::string script = "import sys, wave\n"
                               "w = wave.open(sys.argv[1], 'wb')\n"
                               "w.setnchannels(2); w.setsampwidth(2); w.setframerate(44100)\n"
                               "w.writeframes(bytes(1764000))\n"
                               "w.close()\n";
    const qlntest::ToolRun run = qlntest::RunPython(script, {path});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<uint8_t> file = ScratchDir::ReadBytes(path);
    ASSERT_EQ(file.size(), 44u + 1764000u);
    EXPECT_EQ(std::memcmp(file.data(), &header, sizeof header), 0);
}

}  // namespace
