// The disc reader against the emulated recorder holding an ISO image made by
// xorriso: runs of 2048-, 2352- and 2448-byte sectors, the error-recovery
// page it sets and restores, and injected read errors through the recovery
// pass and the error callbacks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "devices/reader/DiscReader.h"
#include "foundation/KException.h"
#include "foundation/ResultCode.h"
#include "testing/CdSectorCoder.h"
#include "testing/devices/ImageDiscRig.h"
#include "testing/support/OutsideTools.h"
#include "testing/support/ScratchDir.h"

namespace {

using namespace DrvLib;
using Bytes = std::vector<std::uint8_t>;

// The opcodes the reader is seen to use here: READ(10) for 2048-byte runs on a DVD, READ CD for
// raw CD sectors. Fault injection and ReadCommands both go by them.
constexpr std::uint8_t kRead10 = 0x28;
constexpr std::uint8_t kReadCd = 0xBE;

// Records what the reader reports. Passing it also changes how a read ends: with callbacks a dead
// sector is reported and zeroed and the run goes on, without them the run stops in front of it.
class ErrorLog : public IReadErrorsCallBacks {
public:
    void OnRunReadError(std::uint32_t first, std::uint32_t count) override { runs.push_back({first, count}); }
    void OnSectorUnreadable(std::uint32_t sector) override { sectors.push_back(sector); }

    std::vector<std::pair<std::uint32_t, std::uint32_t>> runs;
    std::vector<std::uint32_t> sectors;
};

// extraTries counts the rereads after the first single-sector attempt, so 20 means up to 21 reads
// of a dead sector.
DiscReaderOptions Options(std::uint8_t recovery, std::uint8_t retries, std::uint8_t extraTries)
{
    DiscReaderOptions options;
    options.perSectorRecovery = recovery;
    options.keptFlag = 1;
    options.readRetryCount = retries;
    options.extraTries = extraTries;
    return options;
}

// Q sub-channel bytes 0-11 out of 96 raw interleaved P-W bytes (bit 6 of each byte).
Bytes DeinterleaveQ(const std::uint8_t* raw)
{
    // The 96 raw bytes carry one Q bit each, highest bit first, which makes 12 bytes. Raw byte 9,
    // for example, sets mask 0x40 in q[1].
    Bytes q(12, 0);
    for (int i = 0; i < 96; ++i) {
        if (raw[i] & 0x40)
            q[i / 8] |= static_cast<std::uint8_t>(0x80 >> (i % 8));
    }
    return q;
}

// The ISO image is made once and shared by the whole suite, while gtest builds a new fixture, and
// so a new rig, for each test. Tests must treat the image as read-only.
class DiscReaderTest : public ::testing::Test {
public:
    static void SetUpTestSuite()
    {
        // Without xorriso the image stays null, and SetUp deals with that for each test.
        if (!qlntest::HaveTool("xorriso"))
            return;
        ScratchDir folder;
        folder.MakeDir("src/sub");
        Bytes data(300000);
        // The i / 2048 term makes the sectors differ. 2048 * 7 is a multiple of 256, so i * 7
        // alone would repeat exactly in each sector and a read from the wrong address would go
        // unnoticed. With it, the first sector starts with 0, the second with 1, and so on.
        for (std::size_t i = 0; i < data.size(); ++i)
            data[i] = static_cast<std::uint8_t>((i * 7 + i / 2048) & 0xFF);
        folder.Write("src/big.bin", data.data(), data.size());
        folder.Write("src/sub/small.txt", "small\n");
        const auto made = qlntest::RunTool({"xorriso", "-as", "mkisofs", "-quiet", "-R", "-J", "-V", "READTEST", "-o",
                                            folder.Path("disc.iso"), folder.Path("src")});
        EXPECT_EQ(made.status, 0) << made.Output();
        // The image is kept in memory, so the emulated disc does not depend on the scratch folder
        // after this function ends.
        iso = new Bytes(ScratchDir::ReadBytes(folder.Path("disc.iso")));
    }
    static void TearDownTestSuite()
    {
        delete iso;
        // Reset so that a repeated run of the suite in the same process does not find a dangling
        // pointer.
        iso = nullptr;
    }

protected:
    void SetUp() override
    {
        // The tool check comes first, so the assertion after it speaks of a failed image and not
        // of a missing program.
        QLN_REQUIRE_TOOLS("xorriso");
        ASSERT_TRUE(iso != nullptr && !iso->empty()) << "xorriso made no image";
    }

    std::uint32_t Sectors() const { return static_cast<std::uint32_t>(iso->size() / 2048); }

    // The image as a closed disc of the kind (CD sectors as Mode 1); the
    // sectors in dead never read.
    void InsertDisc(Testing::MediumKind kind, std::set<std::int32_t> dead = {})
    {
        auto medium = std::make_unique<Testing::EmulatedMedium>(kind);
        const bool cd = medium->IsCd();
        const auto sectors = static_cast<std::int32_t>(Sectors());
        // A static member cannot be captured, so the lambda takes a copy of the pointer. The bytes
        // stay alive until TearDownTestSuite, which runs after each test's rig is gone.
        const Bytes* image = iso;
        // Returning false makes the sector unreadable; this covers addresses outside the image as
        // well as the dead set. A CD gets a whole encoded sector, other media just the 2048 user
        // bytes.
        medium->SetBacking([image, sectors, cd, dead](std::int32_t lba, std::uint8_t* out) {
            if (lba < 0 || lba >= sectors || dead.count(lba) != 0)
                return false;
            const std::uint8_t* user = image->data() + std::size_t(lba) * 2048;
            if (cd)
                Testing::CdSectorCoder::EncodeMode1(lba, user, out);
            else
                std::memcpy(out, user, 2048);
            return true;
        });
        Testing::MediumTrack track;
        track.size = sectors;
        Testing::MediumSession session;
        // The lead-out starts right after the last image sector, so the medium's capacity equals
        // Sectors(). The range checks in RefusesBadRunsAndOversizedRequests depend on this.
        session.leadOutStart = sectors;
        medium->SetClosedLayout({track}, {session});
        rig.Recorder().InsertMedium(std::move(medium));
    }

    // Read commands sent since the last ClearLog, as {lba, count}.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> ReadCommands()
    {
        std::vector<std::pair<std::uint32_t, std::uint32_t>> reads;
        // Mode page traffic and other commands are in the log too, so they are filtered out by
        // opcode.
        for (const Testing::LoggedCommand& c : rig.Recorder().GetLog()) {
            if (c.cdb[0] == kRead10 || c.cdb[0] == kReadCd)
                reads.push_back({c.Lba(), c.TransferBlocks()});
        }
        return reads;
    }

    Bytes Page01()
    {
        // EXPECT and not ASSERT, because gtest's fatal assertions cannot be used in a function
        // that returns a value.
        Bytes page(kErrorRecoveryPageSize);
        EXPECT_TRUE(rig.Device().GetErrorRecoveryParams(page.data()));
        return page;
    }

    // Owned by SetUpTestSuite and TearDownTestSuite; the tests just borrow it.
    static Bytes* iso;
    qlntest::ImageDiscRig rig;
};

Bytes* DiscReaderTest::iso = nullptr;

struct RunCase {
    std::uint32_t sectorSize;
    Testing::MediumKind kind;
    // The whole sectors that fit in 64 KB: 65536 / 2048 = 32, 65536 / 2352 = 27 and 65536 / 2448 =
    // 26, rounded down.
    std::uint16_t perRequest;
};

TEST_F(DiscReaderTest, ReadsWholeRunsOfEachSectorSize)
{
    const RunCase cases[] = {{2048, Testing::MediumKind::DvdRom, 32},
                             {2352, Testing::MediumKind::CdRom, 27},
                             {2448, Testing::MediumKind::CdRom, 26}};
    for (const RunCase& c : cases) {
        SCOPED_TRACE(c.sectorSize);
        InsertDisc(c.kind);
        rig.Recorder().ClearLog();
        // Starting at 3 and not 0 keeps disc addresses apart from offsets in the run, so mixing
        // them up shows in the comparison.
        const std::uint32_t first = 3;
        const std::uint32_t count = Sectors() - first;
        const DiscReaderOptions options = Options(1, 20, 0);
        DiscReader reader(&rig.Device(), first, count, c.sectorSize, &options, nullptr);
        ASSERT_EQ(reader.GetSectorsPerRequest(), c.perRequest);
        Bytes all;
        Bytes buffer(std::size_t(c.perRequest) * c.sectorSize);
        std::uint32_t delivered = 0;
        // Both conditions are needed: false means a failed read, while the end of the run is a
        // successful read that delivers 0 sectors.
        while (reader.Read(CommandBuffer(buffer.data(), std::uint32_t(buffer.size())), c.perRequest, delivered) &&
               delivered > 0)
            all.insert(all.end(), buffer.begin(), buffer.begin() + std::size_t(delivered) * c.sectorSize);
        ASSERT_EQ(all.size(), std::size_t(count) * c.sectorSize);
        EXPECT_EQ(reader.GetCurrentSector(), first + count);

        for (std::uint32_t i = 0; i < count; ++i) {
            const std::uint8_t* sector = all.data() + std::size_t(i) * c.sectorSize;
            const std::uint8_t* user = iso->data() + std::size_t(first + i) * 2048;
            if (c.sectorSize == 2048) {
                ASSERT_EQ(std::memcmp(sector, user, 2048), 0) << i;
                continue;
            }
            // ECMA-130 14: sync, header with the absolute time, Mode 1 user data.
            const std::uint8_t sync[12] = {0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0};
            // Absolute time starts 150 frames (two seconds) before sector 0. Sector 3 is frame
            // 153, which the header holds as 00:02:03 in BCD; 4500 is the number of frames in a
            // minute.
            const std::uint32_t frames = first + i + 150;
            const std::uint8_t header[4] = {Testing::CdSectorCoder::ToBcd(frames / 4500),
                                            Testing::CdSectorCoder::ToBcd(frames / 75 % 60),
                                            Testing::CdSectorCoder::ToBcd(frames % 75), 1};
            ASSERT_EQ(std::memcmp(sector, sync, 12), 0) << i;
            ASSERT_EQ(std::memcmp(sector + 12, header, 4), 0) << i;
            ASSERT_EQ(std::memcmp(sector + 16, user, 2048), 0) << i;
            if (c.sectorSize == 2448) {
                // The Q channel of the raw P-W bytes names the same absolute time.
                const Bytes q = DeinterleaveQ(sector + 2352);
                EXPECT_EQ(q[0] & 0x0F, 1) << i;  // ADR 1: position
                ASSERT_EQ(q[7], header[0]) << i;
                ASSERT_EQ(q[8], header[1]) << i;
                ASSERT_EQ(q[9], header[2]) << i;
            }
        }
        // One request per whole 64 KB, never more sectors than fit.
        const auto reads = ReadCommands();
        // Rounded up, since a last partial request still costs one command: 100 sectors at 32 each
        // take (100 + 31) / 32 = 4.
        ASSERT_EQ(reads.size(), (count + c.perRequest - 1) / c.perRequest);
        EXPECT_EQ(reads.front(), std::make_pair(first, std::uint32_t(c.perRequest)));
        // The last request is cut to end exactly where the run ends.
        EXPECT_EQ(reads.back().first + reads.back().second, first + count);
        // The finished run delivers nothing more.
        EXPECT_TRUE(reader.Read(CommandBuffer(buffer.data(), std::uint32_t(buffer.size())), 1, delivered));
        EXPECT_EQ(delivered, 0u);
    }
}

TEST_F(DiscReaderTest, RefusesBadRunsAndOversizedRequests)
{
    InsertDisc(Testing::MediumKind::DvdRom);
    // Returns the message along with the code, because the refusals share GeneralError and just
    // the text tells them apart. Code 0 with an empty text means nothing was thrown.
    auto code = [](auto make) -> std::pair<int, std::u16string> {
        try {
            make();
        } catch (const KException& e) {
            return {e.GetCode(), std::u16string(e.GetMessage().View())};
        }
        return {0, u""};
    };
    EXPECT_EQ(code([] { DiscReader(nullptr, 0, 1, 2048, nullptr, nullptr); }),
              std::make_pair(int{Result::GeneralError}, std::u16string(u"Invalid device")));
    EXPECT_EQ(code([&] { DiscReader(&rig.Device(), 0, 0, 2048, nullptr, nullptr); }),
              std::make_pair(int{Result::GeneralError}, std::u16string(u"Invalid number of sectors")));
    // Starts inside the medium but runs one sector past its end.
    EXPECT_EQ(code([&] { DiscReader(&rig.Device(), Sectors() - 1, 2, 2048, nullptr, nullptr); }),
              std::make_pair(int{Result::GeneralError}, std::u16string(u"Invalid number of sectors")));
    // 0xFFFFFFFF + 2 wraps to 1 in 32 bits, so a range check on the plain sum would accept this
    // run.
    EXPECT_EQ(code([&] { DiscReader(&rig.Device(), 0xFFFFFFFF, 2, 2048, nullptr, nullptr); }),
              std::make_pair(int{Result::GeneralError}, std::u16string(u"Invalid number of sectors")));
    // The last sector itself is inside the medium.
    DiscReader last(&rig.Device(), Sectors() - 1, 1, 2048, nullptr, nullptr);
    // Large enough for 33 sectors, so the first refusal below is not about a short buffer. The
    // second one is: 2047 bytes cannot hold one sector.
    Bytes buffer(33 * 2048);
    std::uint32_t delivered = 0;
    EXPECT_EQ(code([&] { last.Read(CommandBuffer(buffer.data(), 33 * 2048), 33, delivered); }).first,
              Result::GeneralError);
    EXPECT_EQ(code([&] { last.Read(CommandBuffer(buffer.data(), 2047), 1, delivered); }).first, Result::GeneralError);
    // The refused requests did not move the position, so the single sector of the run is still
    // there to read.
    EXPECT_TRUE(last.Read(CommandBuffer(buffer.data(), 2048), 1, delivered));
    EXPECT_EQ(delivered, 1u);
}

TEST_F(DiscReaderTest, SetsTheErrorRecoveryPageAndPutsItBack)
{
    InsertDisc(Testing::MediumKind::DvdRom);
    Bytes original = Page01();
    // Values the reader would not choose itself, so a page that was never restored cannot pass for
    // the original.
    original[2] = 0xFF;
    original[3] = 5;
    ASSERT_TRUE(rig.Device().SetErrorRecoveryParams(original.data()));
    // Read back, so the later comparison is with what the device reports and not with the bytes
    // sent to it.
    original = Page01();
    struct PageCase {
        std::uint8_t recovery;
        std::uint8_t retries;
        std::uint8_t byte2;
        std::uint8_t byte3;
    };
    // Recovery on: retry count capped at 20, PER/DTE/DCR clear. Off: report
    // errors (PER) without retries, error correction left on (DCR clear).
    for (const PageCase& c : {PageCase{1, 30, 0x08, 20}, PageCase{1, 7, 0x08, 7}, PageCase{0, 7, 0x0C, 0}}) {
        {
            // The inner block ends the reader's life before the page is compared again, as its
            // destructor is what puts the page back. 0x0C differs from 0x08 by PER, value 0x04.
            const DiscReaderOptions options = Options(c.recovery, c.retries, 0);
            DiscReader reader(&rig.Device(), 0, 1, 2048, &options, nullptr);
            const Bytes page = Page01();
            EXPECT_EQ(page[2], c.byte2);
            EXPECT_EQ(page[3], c.byte3);
        }
        EXPECT_EQ(Page01(), original);
    }
}

TEST_F(DiscReaderTest, RecoveryPassRereadsAFailedRequestSectorBySector)
{
    InsertDisc(Testing::MediumKind::CdRom);
    Testing::Fault fault;
    fault.opcode = kReadCd;
    fault.sense = Testing::Sense::kUnrecoveredRead;
    // Hits one command: the first READ CD fails and the rereads after it succeed, as the 28 logged
    // reads show.
    rig.Recorder().InjectFault(fault);
    ErrorLog errors;
    const DiscReaderOptions options = Options(1, 20, 2);
    DiscReader reader(&rig.Device(), 10, 40, 2352, &options, &errors);
    // Cleared after construction, so the log holds just what Read sends.
    rig.Recorder().ClearLog();
    Bytes buffer(27 * 2352);
    std::uint32_t delivered = 0;
    ASSERT_TRUE(reader.Read(CommandBuffer(buffer.data(), std::uint32_t(buffer.size())), 27, delivered));
    EXPECT_EQ(delivered, 27u);
    const auto reads = ReadCommands();
    // One failed request for 27 sectors plus 27 single-sector reads. The two extra tries are not
    // used, because each sector reads at its first attempt.
    ASSERT_EQ(reads.size(), 28u);
    EXPECT_EQ(reads[0], std::make_pair(10u, 27u));
    for (std::uint32_t i = 0; i < 27; ++i) {
        EXPECT_EQ(reads[i + 1], std::make_pair(10 + i, 1u));
        // The 16 bytes skipped are sync and header; user data follows them in a raw Mode 1 sector.
        ASSERT_EQ(std::memcmp(buffer.data() + i * 2352 + 16, iso->data() + (10 + i) * 2048, 2048), 0) << i;
    }
    // An error that the recovery pass repairs is not reported.
    EXPECT_TRUE(errors.runs.empty());
    EXPECT_TRUE(errors.sectors.empty());
}

TEST_F(DiscReaderTest, DeadSectorIsTriedReportedOnceAndZeroed)
{
    InsertDisc(Testing::MediumKind::DvdRom, {20});
    ErrorLog errors;
    const DiscReaderOptions options = Options(1, 20, 20);
    DiscReader reader(&rig.Device(), 16, 32, 2048, &options, &errors);
    rig.Recorder().ClearLog();
    // Filled with 0xEE, so the zeros expected for sector 20 must have been written by the reader.
    Bytes buffer(32 * 2048, 0xEE);
    std::uint32_t delivered = 0;
    ASSERT_TRUE(reader.Read(CommandBuffer(buffer.data(), std::uint32_t(buffer.size())), 32, delivered));
    EXPECT_EQ(delivered, 32u);
    EXPECT_EQ(reader.GetCurrentSector(), 48u);
    const auto reads = ReadCommands();
    // One attempt and 20 extra tries. The failed request for the whole run has a count of 32 and
    // so is not counted here.
    EXPECT_EQ(std::count(reads.begin(), reads.end(), std::make_pair(20u, 1u)), 21);
    // All 21 failures lead to a single report.
    EXPECT_EQ(errors.sectors, std::vector<std::uint32_t>{20});
    EXPECT_TRUE(errors.runs.empty());
    for (std::uint32_t i = 0; i < 32; ++i) {
        if (16 + i == 20)
            EXPECT_EQ(std::count(buffer.begin() + i * 2048, buffer.begin() + (i + 1) * 2048, 0), 2048);
        else
            ASSERT_EQ(std::memcmp(buffer.data() + i * 2048, iso->data() + (16 + i) * 2048, 2048), 0) << i;
    }
}

TEST_F(DiscReaderTest, DeadSectorWithoutCallbacksIsNeverPassedOffAsRead)
{
    InsertDisc(Testing::MediumKind::DvdRom, {20});
    const DiscReaderOptions options = Options(1, 20, 1);
    DiscReader reader(&rig.Device(), 16, 32, 2048, &options, nullptr);
    Bytes buffer(32 * 2048);
    std::uint32_t delivered = 0;
    // The sectors before the dead one arrive; the dead one fails the next read.
    ASSERT_TRUE(reader.Read(CommandBuffer(buffer.data(), std::uint32_t(buffer.size())), 32, delivered));
    // Sectors 16 to 19 are good, so the read succeeds with 20 - 16 = 4. The caller must go by the
    // delivered count, not by the count it asked for.
    EXPECT_EQ(delivered, 4u);
    EXPECT_EQ(std::memcmp(buffer.data(), iso->data() + 16 * 2048, 4 * 2048), 0);
    // This read starts at the dead sector with nothing good before it, so it fails, and the
    // position stays at 20.
    EXPECT_FALSE(reader.Read(CommandBuffer(buffer.data(), std::uint32_t(buffer.size())), 32, delivered));
    EXPECT_EQ(delivered, 0u);
    EXPECT_EQ(reader.GetCurrentSector(), 20u);
}

TEST_F(DiscReaderTest, FailedRunWithRecoveryOffReportsOnlyMediumErrors)
{
    struct FaultCase {
        Testing::FaultKind kind;
        Testing::SenseCode sense;
        bool reported;
    };
    // An unrecovered read is an error of the medium and is reported; an address out of range or a
    // short transfer fails the read without a report.
    const FaultCase cases[] = {{Testing::FaultKind::Sense, Testing::Sense::kUnrecoveredRead, true},
                               {Testing::FaultKind::Sense, Testing::Sense::kLbaOutOfRange, false},
                               {Testing::FaultKind::ShortTransfer, {}, false}};
    InsertDisc(Testing::MediumKind::DvdRom);
    for (const FaultCase& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.kind));
        Testing::Fault fault;
        fault.opcode = kRead10;
        fault.kind = c.kind;
        fault.sense = c.sense;
        // One sector's worth, against the ten that are requested.
        fault.bytes = 2048;
        rig.Recorder().InjectFault(fault);
        ErrorLog errors;
        const DiscReaderOptions options = Options(0, 0, 0);
        DiscReader reader(&rig.Device(), 100, 10, 2048, &options, &errors);
        Bytes buffer(10 * 2048, 0xEE);
        // Starts at a value other than 0, to show that a failed read resets it.
        std::uint32_t delivered = 7;
        EXPECT_FALSE(reader.Read(CommandBuffer(buffer.data(), std::uint32_t(buffer.size())), 10, delivered));
        EXPECT_EQ(delivered, 0u);
        EXPECT_EQ(reader.GetCurrentSector(), 100u);
        // The failed run leaves zeros in place of the 0xEE fill, so old buffer content cannot be
        // taken for disc data.
        EXPECT_EQ(std::count(buffer.begin(), buffer.end(), 0), std::ptrdiff_t(buffer.size()));
        EXPECT_EQ(errors.runs.size(), c.reported ? 1u : 0u);
        if (c.reported) {
            // With recovery off the whole request is reported as one run, first sector and count,
            // without finding out which sector failed.
            EXPECT_EQ(errors.runs[0], std::make_pair(100u, 10u));
        }
        // The position did not move: the next read delivers the same sectors.
        ASSERT_TRUE(reader.Read(CommandBuffer(buffer.data(), std::uint32_t(buffer.size())), 10, delivered));
        EXPECT_EQ(delivered, 10u);
        EXPECT_EQ(std::memcmp(buffer.data(), iso->data() + 100 * 2048, 10 * 2048), 0);
        // Keeps a fault that is left over from reaching the next case.
        rig.Recorder().ClearFaults();
    }
}

TEST(DiscReaderFactoryTest, MakesDiscReaders)
{
    DiscReaderFactory factory;
    // The constructor's refusal of a null device comes out through the factory. The delete frees
    // the reader if no exception is thrown, so a failing test does not leak it.
    EXPECT_THROW(delete factory.CreateReader(nullptr, 0, 1, 2048, nullptr, nullptr), KException);
}

}  // namespace
