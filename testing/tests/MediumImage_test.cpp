// Written media exported as images and checked with outside tools
// (xorriso, isoinfo, cd-info, python3-crccheck), and images loaded back.
#include "testing/EmulatedRecorderBackend.h"
#include "testing/MediumImage.h"
#include "testing/support/OutsideTools.h"
#include "testing/support/ScratchDir.h"
#include "testing/tests/RecorderScript.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace Testing {
namespace {

namespace fs = std::filesystem;

std::vector<uint8_t> ReadFile(const fs::path& path) { return ScratchDir::ReadBytes(path.string()); }

// Builds a small ISO 9660 image with xorriso before each test and keeps its bytes in source_, the
// reference against which the tests compare what was written, exported or loaded. Each test has
// its own scratch directory, so file names may repeat between tests.
class MediumImageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QLN_REQUIRE_TOOLS("xorriso");
        fs::create_directories(dir_ / "tree" / "docs");
        std::ofstream(dir_ / "tree" / "readme.txt") << "Quillon emulated recorder\n";
        std::ofstream big(dir_ / "tree" / "docs" / "data.bin", std::ios::binary);
        // 300000 bytes take 147 sectors, enough for several 32-sector packets. The varying content
        // lets a misplaced sector show up in the comparison.
        for (int i = 0; i < 300000; ++i)
            big.put(static_cast<char>(i * 13));
        // Closed explicitly so that the buffered end of the file is on disk before xorriso reads
        // it.
        big.close();
        const qlntest::ToolRun made = qlntest::RunTool({"xorriso", "-as", "mkisofs", "-quiet", "-V", "QLN_EMU_TEST",
                                                        "-o", (dir_ / "src.iso").string(), (dir_ / "tree").string()});
        ASSERT_EQ(made.status, 0) << made.Output();
        source_ = ReadFile(dir_ / "src.iso");
        // SourceSectors divides by 2048 and would silently drop a partial last sector.
        ASSERT_EQ(source_.size() % 2048, 0u);
    }

    // 16 bits match the block count field of WRITE(10) and READ(10), which lets tests move the
    // whole image in one command. This holds for images below 65536 sectors, 128 MiB.
    uint16_t SourceSectors() const { return static_cast<uint16_t>(source_.size() / 2048); }

    ScratchDir scratch_;
    // Initialised from scratch_, so it has to stay declared after it: members are initialised in
    // the order of declaration.
    const fs::path dir_ = scratch_.Path();
    std::vector<uint8_t> source_;
};

TEST_F(MediumImageTest, IsoWrittenToDvdPlusRThroughTheBackendExportsUnchanged)
{
    QLN_REQUIRE_TOOLS("isoinfo");
    ScopedRecorderBackend backend;
    auto recorder = std::make_shared<EmulatedRecorder>();
    // Every packet's transfer length is checked against its command block; the empty violation
    // list at the end of the test relies on this.
    recorder->SetStrict(true);
    recorder->InsertMedium(MediumKind::DvdPlusR);
    const KString node = backend->Add(recorder);
    std::unique_ptr<Platform::RecorderLink> link = Platform::RecorderBackends::Open(node);
    ASSERT_NE(link, nullptr);

    // WRITE(10) command blocks in 32-sector packets, as a packet writer sends them.
    for (uint32_t lba = 0; lba < SourceSectors(); lba += 32) {
        // The last packet takes what is left: an image of 200 sectors would give six packets of 32
        // and one of 8.
        const uint16_t count = static_cast<uint16_t>(std::min<uint32_t>(32, SourceSectors() - lba));
        // The two upper address bytes can stay 0 because the sector count fits in 16 bits, and a
        // count of at most 32 fits in the low byte of its field.
        const uint8_t cdb[10] = {0x2A,
                                 0,
                                 0,
                                 0,
                                 static_cast<uint8_t>(lba >> 8),
                                 static_cast<uint8_t>(lba),
                                 0,
                                 0,
                                 static_cast<uint8_t>(count),
                                 0};
        Platform::ScsiCommand write;
        // The command holds only a pointer to the bytes, so the array must live until Execute
        // returns.
        write.cdb = cdb;
        write.cdbLength = 10;
        write.data = source_.data() + static_cast<size_t>(lba) * 2048;
        write.transferLength = count * 2048u;
        write.direction = Platform::DataDirection::ToDevice;
        write.timeoutMs = 120000;
        ASSERT_TRUE(link->Execute(write).Succeeded()) << "LBA " << lba;
    }
    // Drives the same recorder directly, beside the open link, so the closes apply to the disc
    // just written.
    RecorderScript s(*recorder);
    ASSERT_TRUE(s.Close(1, 1).Succeeded());
    ASSERT_TRUE(s.Close(2).Succeeded());

    const fs::path exported = dir_ / "dvd.iso";
    std::string error;
    ASSERT_TRUE(MediumImage::ExportIso(*recorder->GetMedium(), exported.string(), &error)) << error;
    // Compares size and content, so padding added by the export would fail as well.
    EXPECT_EQ(ReadFile(exported), source_);
    const qlntest::ToolRun run = qlntest::RunTool({"isoinfo", "-d", "-i", exported.string()});
    EXPECT_EQ(run.status, 0) << run.err;
    const std::string& info = run.out;
    EXPECT_NE(info.find("Volume id: QLN_EMU_TEST"), std::string::npos) << info;
    EXPECT_NE(info.find("Volume size is: " + std::to_string(SourceSectors())), std::string::npos) << info;
    EXPECT_TRUE(recorder->GetStrictViolations().empty());
}

TEST_F(MediumImageTest, CdTrackAtOnceExportsAsIsoAndBinCue)
{
    QLN_REQUIRE_TOOLS("cd-info");
    QLN_REQUIRE_PYTHON_MODULES("crccheck");
    EmulatedRecorder recorder;
    recorder.InsertMedium(MediumKind::CdR);
    RecorderScript s(recorder);
    ASSERT_TRUE(s.Write10(0, SourceSectors(), source_.data()).Succeeded());
    // FFh names the track that is still open, the one the write above has filled.
    ASSERT_TRUE(s.Close(1, 0xFF).Succeeded());
    ASSERT_TRUE(s.Close(2).Succeeded());

    const EmulatedMedium& medium = *recorder.GetMedium();
    std::string error;
    ASSERT_TRUE(MediumImage::ExportIso(medium, (dir_ / "cd.iso").string(), &error)) << error;
    EXPECT_EQ(ReadFile(dir_ / "cd.iso"), source_);
    ASSERT_TRUE(MediumImage::ExportBinCue(medium, (dir_ / "cd.bin").string(), (dir_ / "cd.cue").string(), &error))
            << error;

    // libcdio reads the cue sheet and finds the file system on the Mode 1 track.
    const qlntest::ToolRun run =
            qlntest::RunTool({"cd-info", "--no-header", "--no-device-info", "--cue-file", (dir_ / "cd.cue").string()});
    const std::string info = run.Output();
    EXPECT_EQ(run.status, 0) << info;
    EXPECT_NE(info.find("ISO 9660"), std::string::npos) << info;
    EXPECT_NE(info.find("QLN_EMU_TEST"), std::string::npos) << info;

    // EDC of a Mode 1 sector by an outside implementation (CRC-32/CD-ROM-EDC over bytes 0-2063).
    const std::vector<uint8_t> bin = ReadFile(dir_ / "cd.bin");
    // The check uses sector 16, so the file must hold at least 17 raw sectors of 2352 bytes.
    // Sector 16 is where an ISO 9660 file system keeps its first volume descriptor, so the data
    // are not all zero.
    ASSERT_GE(bin.size(), 17u * 2352);
    const uint8_t* sector = bin.data() + 16 * 2352;
    // 2064 bytes go in: 12 of sync, 4 of header and 2048 of user data. The four bytes after them
    // hold the stored checksum.
    const std::string edc = qlntest::RunPython("import sys; from crccheck.crc import Crc32CdRomEdc; "
                                               "print(Crc32CdRomEdc.calc(sys.stdin.buffer.read()))",
                                               {}, std::string(sector, sector + 2064))
                                    .Output();
    // The checksum is stored with the lowest byte first. The top byte is widened to unsigned
    // before the shift because 24 places could otherwise reach the sign bit of an int.
    const uint32_t stored =
            sector[2064] | sector[2065] << 8 | sector[2066] << 16 | static_cast<uint32_t>(sector[2067]) << 24;
    EXPECT_EQ(std::strtoul(edc.c_str(), nullptr, 10), stored) << edc;
}

TEST_F(MediumImageTest, LoadedImagesReadBack)
{
    std::string error;
    std::unique_ptr<EmulatedMedium> dvd = MediumImage::LoadIso((dir_ / "src.iso").string(), MediumKind::DvdRom, &error);
    ASSERT_NE(dvd, nullptr) << error;
    EmulatedRecorder recorder;
    // The recorder takes over the medium; dvd is empty after this line.
    recorder.InsertMedium(std::move(dvd));
    RecorderScript s(recorder);
    std::vector<uint8_t> back(SourceSectors() * 2048u);
    ASSERT_TRUE(s.Read10(0, SourceSectors(), back.data()).Succeeded());
    EXPECT_EQ(back, source_);
    std::vector<uint8_t> info;
    ASSERT_TRUE(s.DiscInformation(info).Succeeded());
    // Status 2 is a complete disc: a loaded image counts as finished and not as appendable.
    EXPECT_EQ(info[2] & 0x03, 2);
    // The image's last sector is one below this address, so this is the first one out of range and
    // must be refused with 05/21/00.
    EXPECT_EQ(SenseText(s.Read10(SourceSectors(), 1, back.data())), "4/0/2 05/21/00");
    // READ CD of a DVD fails before any byte is made (an empty reply).
    std::vector<uint8_t> none;
    EXPECT_FALSE(s.ReadCd(16, 1, 0xF8, 0, none, 2352).Succeeded());

    // A CD image: raw sectors through READ CD carry the Mode 1 header.
    std::unique_ptr<EmulatedMedium> cd = MediumImage::LoadIso((dir_ / "src.iso").string(), MediumKind::CdRom, &error);
    ASSERT_NE(cd, nullptr) << error;
    // The CD image goes out as a bin and cue pair and comes back through the loader, so the raw
    // sector read below covers both directions.
    ASSERT_TRUE(MediumImage::ExportBinCue(*cd, (dir_ / "load.bin").string(), (dir_ / "load.cue").string(), &error));
    std::unique_ptr<EmulatedMedium> binCue =
            MediumImage::LoadBinCue((dir_ / "load.cue").string(), MediumKind::CdRom, &error);
    ASSERT_NE(binCue, nullptr) << error;
    recorder.InsertMedium(std::move(binCue));
    std::vector<uint8_t> raw;
    // F8h asks for every part of the sector (sync, header, user data, error correction), which
    // gives the full 2352 bytes.
    ASSERT_TRUE(s.ReadCd(16, 1, 0xF8, 0, raw, 2352).Succeeded());
    // Twelve sync bytes and a three-byte address come before the mode byte, and the user data
    // start right after it at byte 16.
    EXPECT_EQ(raw[15], 1) << "Mode 1";
    EXPECT_EQ(0, std::memcmp(raw.data() + 16, source_.data() + 16 * 2048, 2048));
}

TEST_F(MediumImageTest, BadImagesAreRefusedWithAReason)
{
    // 22 bytes, less than one sector. The temporary stream is closed at the end of the statement,
    // so the file is complete when the loader opens it.
    std::ofstream(dir_ / "odd.iso") << "not a multiple of 2048";
    // The sheet is well formed apart from the path that leaves its directory. The expected message
    // speaks of "beside", so the name itself is rejected and not just a file that cannot be
    // opened.
    std::ofstream(dir_ / "bad.cue") << "FILE \"../escape.bin\" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n";
    // The first track is numbered 2. The file x.bin is never created, yet the reason given must be
    // the numbering.
    std::ofstream(dir_ / "order.cue") << "FILE \"x.bin\" BINARY\n  TRACK 02 AUDIO\n";
    std::string error;
    EXPECT_EQ(MediumImage::LoadIso((dir_ / "odd.iso").string(), MediumKind::DvdRom, &error), nullptr);
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(MediumImage::LoadIso((dir_ / "missing.iso").string(), MediumKind::DvdRom, &error), nullptr);
    EXPECT_EQ(MediumImage::LoadBinCue((dir_ / "bad.cue").string(), MediumKind::CdRom, &error), nullptr);
    EXPECT_NE(error.find("beside"), std::string::npos) << error;
    EXPECT_EQ(MediumImage::LoadBinCue((dir_ / "order.cue").string(), MediumKind::CdRom, &error), nullptr);
    EXPECT_NE(error.find("numbered"), std::string::npos) << error;
}

}  // namespace
}  // namespace Testing
