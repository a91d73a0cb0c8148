// The Write Parameters page set for every medium and write method, pinned
// byte by byte as it goes to the drive; test writes that cannot be honoured
// are refused before anything is written; the next writable address of one
// recorder and of several driven as one.
#include "devices/media/WriteParameters.h"
#include "devices/recorder/IMultiDevice.h"
#include "devices/tests/TransportRig.h"
#include "foundation/KException.h"
#include "foundation/ResultCode.h"
#include "testing/devices/RecordingDevice.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace DrvLib;
using qlntest::RecordedCommand;
using qlntest::Reply;

namespace {

// A drive whose page 05h reads as all ones (so every byte the setup leaves
// alone shows), whose disc holds `sessions` sessions, and whose capability
// answer the test chooses.
class PageDrive : public qlntest::RecordingDevice {
public:
    // The reply function keeps a pointer to this object, so a PageDrive has to stay where it was
    // built.
    explicit PageDrive(qlntest::CapturingLogger& log) : RecordingDevice(qlntest::MakeInfo("V", "P"), &log)
    {
        respond = [this](const RecordedCommand& c) { return Answer(c); };
    }

    // Reports only the capabilities that were asked for, and counts the calls. With capsAnswer off
    // it still fills in the value but returns false, so a caller has to look at the result.
    bool GetCapabilities(uint64_t* capabilities, uint64_t requestedMask) override
    {
        ++capabilityQueries;
        *capabilities = caps & requestedMask;
        return capsAnswer;
    }

    // The page of the MODE SELECT that was sent; empty when none was.
    std::vector<uint8_t> SentPage() const
    {
        const auto selects = WithOpcode(0x55);
        if (selects.empty())
            return {};
        // The last MODE SELECT counts if there were several. Its data begin with the 8-byte
        // parameter header, and the page follows.
        const std::vector<uint8_t>& d = selects.back().dataOut;
        return std::vector<uint8_t>(d.begin() + 8, d.begin() + 8 + kWriteParamsPageSize);
    }

    // By default the drive can do both, so a test that needs a lesser drive takes a bit away.
    uint64_t caps = Capability::kTestWrite | Capability::kUnderrunProtection;
    bool capsAnswer = true;
    bool senseFails = false;
    // Chooses the disc information in Answer: 0 gives a blank disc, anything else one that has
    // been written.
    int sessions = 0;
    int capabilityQueries = 0;

private:
    // Answers the two queries that matter here, MODE SENSE (0x5A) and READ DISC INFORMATION
    // (0x51). Other commands, MODE SELECT among them, succeed with an empty reply.
    Reply Answer(const RecordedCommand& c)
    {
        if (c.opcode() == 0x5A) {
            if (senseFails)
                return Reply::Sense(5, 0x24, 0);
            std::vector<uint8_t> reply(8 + kWriteParamsPageSize, 0xFF);
            // Only the 8-byte header is cleared; the page behind it keeps its ones, apart from its
            // code and length set below.
            std::memset(reply.data(), 0, 8);
            // The mode data length leaves out its own two bytes: the other 6 of the header plus
            // the page. The page length in byte 9 likewise leaves out the first two bytes of the
            // page.
            reply[1] = 6 + kWriteParamsPageSize;
            reply[8] = 0x05;
            reply[9] = kWriteParamsPageSize - 2;
            return Reply::Data(reply);
        }
        if (c.opcode() == 0x51) {
            std::vector<uint8_t> info(34, 0);
            // The length field leaves out its own two bytes, so 34 bytes are announced as 32.
            info[1] = 32;
            info[2] = sessions == 0 ? 0x00 : 0x0E;  // blank, or appendable with an empty last session
            // Bytes 4 and 6 hold one more than the sessions member: 0 gives 1, and 1 gives 2.
            info[4] = static_cast<uint8_t>(sessions + 1);
            info[6] = static_cast<uint8_t>(sessions + 1);
            return Reply::Data(info);
        }
        return Reply();
    }
};

// One row: the arguments of the setup and the page bytes 2, 3 and 5 it must send.
struct PageCase {
    const char* what;
    uint8_t type;
    bool test, protect, open;
    uint8_t blockType;
    int sessions;
    uint8_t byte2, byte3, linkSize;
};

TEST(WriteParameters, PageBytesForEveryMediumAndWriteMethod)
{
    // Byte 2 holds the write type in its low four bits, with 0x10 for test write, 0x20 for a valid
    // link size and 0x40 for underrun protection. Byte 3 holds the track mode in its low four
    // bits, with 0x20 for fixed packets and 0xC0 for a disc left open. The open DVD-RW test write
    // thus gives 0x40 + 0x20 + 0x10 = 0x70 and 0xC0 + 0x20 + 5 = 0xE5.
    const PageCase cases[] = {
            // medium, write method                     type  test   prot   open  blk ses  2     3     link
            {"DVD-R session at once", 5, false, false, false, 8, 0, 0x42, 0x05, 16},
            {"DVD-R incremental after a session", 5, false, false, false, 8, 1, 0x40, 0x25, 16},
            {"DVD-R open for more sessions", 5, false, false, true, 8, 0, 0x40, 0xE5, 16},
            {"DVD-R test write", 5, true, false, false, 8, 0, 0x52, 0x05, 16},
            {"DVD-RW sequential at once", 9, false, true, false, 8, 0, 0x42, 0x05, 16},
            {"DVD-RW sequential open", 9, false, false, true, 8, 0, 0x60, 0xE5, 16},
            {"DVD-RW sequential test write", 9, true, false, true, 8, 0, 0x70, 0xE5, 16},
            {"DVD-RAM", 6, false, false, false, 8, 0, 0x60, 0x25, 16},
            {"DVD-RAM open", 6, false, false, true, 8, 0, 0x60, 0xE5, 16},
            {"DVD+R", 11, false, true, false, 8, 0, 0x02, 0x04, 0},
            {"DVD+R open", 11, false, false, true, 8, 0, 0x02, 0xC4, 0},
            {"DVD+R DL open", 15, false, false, true, 8, 0, 0x02, 0xC4, 0},
            {"DVD+RW", 10, false, false, false, 8, 0, 0x02, 0x04, 0},
            {"DVD-RW (unknown mode)", 8, false, false, false, 8, 0, 0x01, 0x04, 16},
            {"BD-R", 18, false, false, true, 8, 0, 0x01, 0x04, 0},
            {"BD-RE raw blocks", 19, false, false, false, 0, 0, 0x01, 0x00, 0},
            {"CD-R track at once, protected, open", 2, false, true, true, 8, 0, 0x41, 0xC4, 0},
            {"CD-RW audio, closed", 3, false, false, false, 0, 0, 0x01, 0x00, 0},
            {"CD-R test write keeps one session", 2, true, true, true, 8, 0, 0x51, 0x04, 0},
            {"CD-R Mode 2 blocks", 2, false, false, false, 10, 0, 0x01, 0x04, 0},
    };
    for (const PageCase& c : cases) {
        SCOPED_TRACE(c.what);
        qlntest::CapturingLogger log;
        PageDrive drive(log);
        drive.sessions = c.sessions;
        // Starts as true, so that the check for false proves the setup wrote to it.
        bool unsupported = true;
        ASSERT_TRUE(SetupWriteParameters(drive, c.test, c.protect, c.open, c.type, c.blockType, KString(""),
                                         KString(""), &unsupported));
        EXPECT_FALSE(unsupported);
        const std::vector<uint8_t> page = drive.SentPage();
        ASSERT_EQ(kWriteParamsPageSize, page.size());
        // Starting from zeros is a real check: the drive's page was all ones here, so each byte
        // expected as 0 has to be cleared by the setup.
        std::vector<uint8_t> expected(kWriteParamsPageSize, 0);
        expected[0] = 0x05;
        expected[1] = kWriteParamsPageSize - 2;
        expected[2] = c.byte2;
        expected[3] = c.byte3;
        expected[4] = c.blockType;
        expected[5] = c.linkSize;
        expected[15] = 0x96;                                     // audio pause 150
        // From byte 48 on the setup must send back what it read, so it has to read the page first
        // and change it, not build a new one.
        std::fill(expected.begin() + 48, expected.end(), 0xFF);  // vendor bytes as the drive gave them
        EXPECT_EQ(expected, page);
    }
}

// Both fields are 16 bytes long, the catalogue number at page offset 16 and the ISRC at 32. Each
// starts with a flag byte, where 0x80 marks the content as valid, followed by the text.
TEST(WriteParameters, CatalogueNumberAndIsrcFields)
{
    qlntest::CapturingLogger log;
    PageDrive drive(log);
    ASSERT_TRUE(SetupWriteParameters(drive, false, false, false, MediumType::kCDR, 0, KString("0123456789012"),
                                     KString("USRC17607839")));
    const std::vector<uint8_t> page = drive.SentPage();
    // The bytes behind the text are expected as 0, although the drive's page had 0xFF there: two
    // behind the 13 digits and three behind the 12 characters.
    std::vector<uint8_t> mcn(16, 0), isrc(16, 0);
    mcn[0] = 0x80;
    std::memcpy(mcn.data() + 1, "0123456789012", 13);
    isrc[0] = 0x80;
    std::memcpy(isrc.data() + 1, "USRC17607839", 12);
    EXPECT_EQ(mcn, std::vector<uint8_t>(page.begin() + 16, page.begin() + 32));
    EXPECT_EQ(isrc, std::vector<uint8_t>(page.begin() + 32, page.begin() + 48));

    // One digit too few and one too many, 12 and 14 where 13 are required.
    const char* badMcn[] = {"012345678901", "01234567890123"};
    for (const char* bad : badMcn) {
        PageDrive again(log);
        EXPECT_THROW(SetupWriteParameters(again, false, false, false, MediumType::kCDR, 0, KString(bad), KString("")),
                     KException);
        // The exception has to come before the MODE SELECT, so the drive's page is left as it was.
        EXPECT_TRUE(again.WithOpcode(0x55).empty());
    }
    // Eleven characters, one short of the twelve an ISRC has.
    PageDrive shortIsrc(log);
    EXPECT_THROW(SetupWriteParameters(shortIsrc, false, false, false, MediumType::kCDR, 0, KString(""),
                                      KString("USRC1760783")),
                 KException);
    // This number has 13 characters, so its length is right and the accented letter alone must
    // make it fail.
    PageDrive wide(log);
    EXPECT_THROW(SetupWriteParameters(wide, false, false, false, MediumType::kCDR, 0, KString(u"01234567890\u00E91"),
                                      KString("")),
                 KException);
}

// For the CD-R row the answer depends on the drive, and the refusal comes after the page has been
// read. The other rows are refused for their medium type without a MODE SENSE, even though the
// drive says it can test.
TEST(WriteParameters, ATestWriteThatCannotBeMadeIsRefusedBeforeAnythingIsWritten)
{
    const struct {
        const char* what;
        uint8_t type;
        bool driveTests;
        bool pageRead;  // the page is read before the refusal
    } cases[] = {
            {"CD-R in a drive without test writing", MediumType::kCDR, false, true},
            {"DVD+R", MediumType::kDVDPlusR, true, false},
            {"DVD+RW", MediumType::kDVDPlusRW, true, false},
            {"DVD-R DL", MediumType::kDVDRDL, true, false},
            {"BD-R", MediumType::kBDR, true, false},
            {"DVD-RW restricted overwrite", MediumType::kDVDRWRestricted, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        qlntest::CapturingLogger log;
        PageDrive drive(log);
        // Takes away the test-write bit and leaves the rest of the answer as it was.
        if (!c.driveTests)
            drive.caps = Capability::kUnderrunProtection;
        bool unsupported = false;
        EXPECT_FALSE(SetupWriteParameters(drive, true, true, false, c.type, 8, KString(""), KString(""), &unsupported));
        // Tells this refusal apart from a failed query, since the setup returns false for both.
        EXPECT_TRUE(unsupported);
        EXPECT_TRUE(drive.WithOpcode(0x55).empty());
        EXPECT_EQ(c.pageRead, !drive.WithOpcode(0x5A).empty());
        // Comes down to CanTestWrite being false in each row. For CD-R the left side is true and
        // driveTests false, so the two must be equal; for the others the left side is false and
        // driveTests true, so they must differ.
        EXPECT_EQ(c.type == MediumType::kCDR, CanTestWrite(drive, c.type) == c.driveTests);
    }
}

TEST(WriteParameters, RestrictedOverwriteAndFailedQueries)
{
    qlntest::CapturingLogger log;
    PageDrive restricted(log);
    EXPECT_TRUE(SetupWriteParameters(restricted, false, false, false, MediumType::kDVDRWRestricted, 8, KString(""),
                                     KString("")));
    // Restricted overwrite succeeds without sending a page.
    EXPECT_TRUE(restricted.WithOpcode(0x55).empty());

    PageDrive unreadable(log);
    // A page that cannot be read ends the setup with false; nothing is sent that was not based on
    // the drive's own page.
    unreadable.senseFails = true;
    EXPECT_FALSE(
            SetupWriteParameters(unreadable, false, false, false, MediumType::kDVDPlusR, 8, KString(""), KString("")));
    EXPECT_TRUE(unreadable.WithOpcode(0x55).empty());

    PageDrive noCaps(log);
    // Asks for underrun protection on a CD-R, which makes the setup query the capabilities. A
    // failed query ends it after one attempt, and is not taken as "not supported".
    noCaps.capsAnswer = false;
    EXPECT_FALSE(SetupWriteParameters(noCaps, false, true, false, MediumType::kCDR, 8, KString(""), KString("")));
    EXPECT_TRUE(noCaps.WithOpcode(0x55).empty());
    EXPECT_EQ(1, noCaps.capabilityQueries);
}

// Here the emulated recorder judges the page instead of a table of bytes, and the rig's strict
// checking covers the lengths of the transfers.
TEST(WriteParameters, TheEmulatedDriveTakesEveryPage)
{
    const struct {
        Testing::MediumKind kind;
        bool test;
        bool open;
    } cases[] = {
            {Testing::MediumKind::CdR, true, false},
            {Testing::MediumKind::CdR, false, true},
            {Testing::MediumKind::DvdR, true, false},
            {Testing::MediumKind::DvdR, false, true},
            {Testing::MediumKind::DvdRwSequential, false, true},
            {Testing::MediumKind::DvdPlusR, false, false},
            {Testing::MediumKind::DvdRam, false, true},
            {Testing::MediumKind::BdR, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.kind));
        qlntest::TransportRig rig(qlntest::Transport::PassThrough);
        rig.recorder->InsertMedium(c.kind);
        // The type comes from the drive's own answer, so the medium detection and the page setup
        // are tested together.
        const MediumType type = rig.device->GetMediumType();
        EXPECT_TRUE(SetupWriteParameters(*rig.device, c.test, true, c.open, type, 8, KString(""), KString("")));
    }
}

// A multi-recorder device of the test's members.
class Members : public qlntest::RecordingDevice, public IMultiDevice {
public:
    explicit Members(qlntest::CapturingLogger& log) : RecordingDevice(qlntest::MakeInfo("BS", "MultiDevice"), &log) {}
    int GetDeviceCount() override { return static_cast<int>(members.size()); }
    // The members are borrowed pointers that have to outlive this object. The index is not
    // checked, so callers must stay below GetDeviceCount().
    MMDevice* GetDevice(int index) override { return members[index]; }
    std::vector<MMDevice*> members;
};

TEST(NextWritableAddress, OfOneRecorderAndOfSeveralThatMustAgree)
{
    Testing::ScopedRecorderBackend backend;
    auto first = std::make_shared<Testing::EmulatedRecorder>();
    auto second = std::make_shared<Testing::EmulatedRecorder>();
    first->InsertMedium(Testing::MediumKind::DvdPlusR);
    second->InsertMedium(Testing::MediumKind::DvdPlusR);
    backend->Add(first);
    backend->Add(second);
    qlntest::CapturingLogger log;
    // Counted by reference like the other drivers: it is created with new and given back with
    // Release, and the devices keep it alive after that.
    auto* driver = new Testing::MinimalDriver(&log);
    ASSERT_TRUE(driver->Scan());
    std::unique_ptr<MMDevice> blank(driver->CreateDevice(0)), written(driver->CreateDevice(1));
    driver->Release();
    std::vector<uint8_t> data(2048 * 32, 1);
    CommandBuffer buffer(data.data(), static_cast<uint32_t>(data.size()));
    // Writing 32 sectors and closing the track moves this disc's next writable address away from
    // 0, while the other disc stays blank.
    ASSERT_TRUE(written->Write10(0, 32, &buffer));
    ASSERT_TRUE(written->CloseTrackDVD(1, 1));
    ASSERT_TRUE(written->WaitForReady(60000, 1000));
    uint32_t address = 0;
    ASSERT_EQ(0, GetNextWritableAddress(*written, &address, nullptr));
    // The exact address is left open, since the next track may start some way behind the written
    // sectors.
    EXPECT_GE(address, 32u);  // in the next track
    ASSERT_EQ(0, GetNextWritableAddress(*blank, &address, nullptr));
    EXPECT_EQ(0u, address);

    Members none(log);
    // A value no disc here would give: with no members the call reports success and has to leave
    // the address alone.
    address = 77;
    EXPECT_EQ(0, GetNextWritableAddress(none, &address, nullptr));
    EXPECT_EQ(77u, address);

    Members same(log);
    // The same device twice is bound to agree with itself, so the common address 0 is returned.
    same.members = {blank.get(), blank.get()};
    EXPECT_EQ(0, GetNextWritableAddress(same, &address, nullptr));
    EXPECT_EQ(0u, address);

    Members differ(log);
    // The blank disc says 0 and the written one at least 32. There is no common address to write
    // to, so the call has to fail.
    differ.members = {blank.get(), written.get()};
    EXPECT_EQ(Result::SenseTheDiscsAreNotIdentical, GetNextWritableAddress(differ, &address, nullptr));
}

// A restricted-overwrite DVD-RW is one track as large as the disc: a new disc
// is written from sector 0, a continued one behind its ISO 9660 volume, never
// at the end of that track.
TEST(NextWritableAddress, RestrictedOverwriteStartsAtTheVolumeEnd)
{
    qlntest::TransportRig rig(qlntest::Transport::Minimal);
    rig.recorder->InsertMedium(Testing::MediumKind::DvdRwRestricted);
    MMDevice& d = *rig.device;
    // Starts at a value other than 0, so that the 0 below must come from the call.
    uint32_t address = 99;
    ASSERT_EQ(0, GetNextWritableAddress(d, &address, nullptr));
    EXPECT_EQ(0u, address);

    // A primary volume descriptor at sector 16 naming 48 sectors (ECMA-119 8.4).
    std::vector<uint8_t> data(2048 * 32, 0);
    // Sector 16 is where the volume descriptors begin, at byte 16 * 2048 = 32768 of the data
    // written from sector 0.
    uint8_t* pvd = data.data() + 16 * 2048;
    // Type 1 marks the primary descriptor; the identifier "CD001" and version 1 follow.
    pvd[0] = 1;
    std::memcpy(pvd + 1, "CD001", 5);
    pvd[6] = 1;
    // The volume size is stored twice, with the low byte first from offset 80 and with the high
    // byte first from 84. The low bytes are therefore at 80 and 87.
    pvd[80] = 48;
    pvd[87] = 48;
    CommandBuffer buffer(data.data(), static_cast<uint32_t>(data.size()));
    ASSERT_TRUE(d.Write10(0, 32, &buffer));
    ASSERT_EQ(0, GetNextWritableAddress(d, &address, nullptr));
    // The address is the size named in the descriptor, 48, and not 32, the number of sectors just
    // written.
    EXPECT_EQ(48u, address);
}

TEST(NextWritableAddress, FailuresAreLogged)
{
    qlntest::CapturingLogger log;
    qlntest::RecordingDevice noTrack(qlntest::MakeInfo("V", "P"), &log);
    // Refuses READ TRACK INFORMATION (0x52) but answers GET CONFIGURATION (0x46), so the medium is
    // recognised and the failure lies in the track query alone.
    noTrack.respond = [](const RecordedCommand& c) {
        if (c.opcode() == 0x52)
            return Reply::Sense(5, 0x24, 0);
        if (c.opcode() == 0x46) {  // profile CD-R
            std::vector<uint8_t> config(8, 0);
            // The current profile is in bytes 6 and 7 of the reply, high byte first.
            config[7] = 0x09;
            return Reply::Data(config);
        }
        return Reply();
    };
    uint32_t address = 5;
    EXPECT_EQ(Result::NextWritableAddressError, GetNextWritableAddress(noTrack, &address, &log));
    // The 5 from before is gone: a failed query sets the address to 0.
    EXPECT_EQ(0u, address);
    EXPECT_TRUE(log.Contains("Unable to read last track information. Device reported error: 05/24/00"));

    qlntest::RecordingDevice noNwa(qlntest::MakeInfo("V", "P"), &log);
    // Here the track query itself succeeds, but the drive does not vouch for the address in it.
    // The same result code comes back as above, and only the log text tells the two causes apart.
    noNwa.respond = [](const RecordedCommand& c) {
        if (c.opcode() == 0x46) {
            std::vector<uint8_t> config(8, 0);
            config[7] = 0x09;
            return Reply::Data(config);
        }
        if (c.opcode() == 0x52)
            return Reply::Data(std::vector<uint8_t>(38, 0));  // NWA_V clear
        return Reply();
    };
    EXPECT_EQ(Result::NextWritableAddressError, GetNextWritableAddress(noNwa, &address, &log));
    EXPECT_TRUE(log.Contains("Unable to get next writable address: NWA_V flag is not set in TDB for last track."));

    // A member that fails ends the agreement at once with its result.
    Members both(log);
    // The order matters: noNwa fails first, so noTrack must not be asked again.
    both.members = {&noNwa, &noTrack};
    EXPECT_EQ(Result::NextWritableAddressError, GetNextWritableAddress(both, &address, &log));
    EXPECT_TRUE(noTrack.WithOpcode(0x52).size() == 1);  // only from the single query above
}

}  // namespace
