// The readers of the CUE project's FILEs: runs of silence and data in disc
// order, the data before a FILE's first index left out, a short last sector
// padded, and a file that ends before its runs failing the read.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

#include "foundation/KException.h"
#include "foundation/ResultCode.h"
#include "projects/cue/CUEReaders.h"
#include "testing/support/ScratchDir.h"

namespace {

std::string Sectors(std::size_t count, std::size_t size)
{
    std::string bytes(count * size, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(1 + i / size);  // sector n holds n + 1
    return bytes;
}

TEST(CUEReadersTest, RunsComeInOrderFromTheFirstIndexOn)
{
    ScratchDir dir;
    // Ten sectors of 2048 bytes and half of an eleventh.
    const std::string file = Sectors(11, 2048).substr(0, 10 * 2048 + 1024);
    Projects::CUEBinaryReader reader(KString(dir.Write("a.bin", file).c_str()), 2048);
    reader.SetSkippedSectors(2);
    reader.AddRun(true, 3);
    reader.AddRun(false, 5);
    reader.AddRun(false, 4);  // merged with the run before: sectors 2 to 10 of the file
    reader.AddRun(true, 1);
    ASSERT_EQ(13u, reader.GetSectorCount());
    reader.Open();
    std::string out(14 * 2048, 'x');
    // A buffer of less than a sector takes nothing; odd sizes take whole sectors.
    EXPECT_EQ(0, reader.Read(out.data(), 2047));
    EXPECT_EQ(5 * 2048, reader.Read(out.data(), 5 * 2048 + 100));
    EXPECT_EQ(8 * 2048, reader.Read(out.data() + 5 * 2048, 9 * 2048));
    EXPECT_EQ(0, reader.Read(out.data() + 13 * 2048, 2048));
    const std::string expected = std::string(3 * 2048, '\0') + file.substr(2 * 2048) + std::string(1024 + 2048, '\0');
    EXPECT_TRUE(out.substr(0, 13 * 2048) == expected);
}

TEST(CUEReadersTest, AFileShorterThanItsRunsFailsTheRead)
{
    ScratchDir dir;
    Projects::CUEBinaryReader reader(KString(dir.Write("a.bin", Sectors(3, 2352)).c_str()), 2352);
    reader.AddRun(false, 5);
    reader.Open();
    std::string out(5 * 2352, '\0');
    try {
        reader.Read(out.data(), static_cast<std::uint32_t>(out.size()));
        ADD_FAILURE() << "a short file was read as if whole";
    } catch (const KException& e) {
        EXPECT_EQ(Result::SenseUnrecoveredReadError, e.GetCode());
    }
    Projects::CUEBinaryReader missing(KString(dir.Path("none.bin").c_str()), 2352);
    EXPECT_THROW(missing.Open(), KException);
    // A named pipe in the BIN's place is refused at once, never waited on.
    ASSERT_EQ(0, mkfifo(dir.Path("pipe.bin").c_str(), 0600));
    Projects::CUEBinaryReader pipe(KString(dir.Path("pipe.bin").c_str()), 2352);
    EXPECT_THROW(pipe.Open(), KException);
}

}  // namespace
