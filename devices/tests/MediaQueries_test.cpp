// Media queries against drive answers given byte by byte (identifiers and
// rated speeds, TOC bounds, the ISO volume search, CD capacity from the
// ATIP) and against multi-session CDs in the emulated recorder.
#include "devices/media/DiscIdentity.h"
#include "devices/media/DiscStructure.h"
#include "devices/media/MediaInfo.h"
#include "devices/media/MediumCapacity.h"
#include "devices/media/VolumeEnd.h"
#include "devices/tests/TransportRig.h"
#include "foundation/ResultCode.h"
#include "foundation/ByteOrder.h"
#include "testing/CdSectorCoder.h"
#include "testing/devices/RecordingDevice.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace DrvLib;
using qlntest::RecordedCommand;
using qlntest::Reply;

namespace {

// A device whose answers come from the respond function that each test sets, and which records the
// commands sent to it. The logger must stay declared before the device: the device is given its
// address, and members are built in this order and destroyed in reverse.
struct Scripted {
    qlntest::CapturingLogger log;
    qlntest::RecordingDevice device{qlntest::MakeInfo("V", "P"), &log};
};

// Builds an answer of n zero bytes and sets the listed positions. The positions are not checked,
// so each must be below n.
std::vector<uint8_t> Bytes(size_t n, std::initializer_list<std::pair<size_t, uint8_t>> set)
{
    std::vector<uint8_t> b(n, 0);
    for (auto [at, v] : set)
        b[at] = v;
    return b;
}

TEST(MediumIdentifier, CDFromTheAtipWithItsRatedSpeed)
{
    // A speed of -1 means that no rating is known. Byte 16 counts only when byte 6 has its flag
    // set: the last row carries a non-zero byte 16 but no flag, and gets -1. The values 0x00 and
    // 0x0D give no speed even with the flag.
    const struct {
        uint8_t byte6, byte16;
        float speed;
    } cases[] = {
            {0x04, 0x01, 2.0f},  {0x04, 0x0C, 52.0f}, {0x04, 0x35, 12.0f},
            {0x04, 0x00, -1.0f}, {0x04, 0x0D, -1.0f}, {0x00, 0x05, -1.0f},
    };
    for (const auto& c : cases) {
        Scripted s;
        s.device.respond = [&c](const RecordedCommand& cmd) {
            // Command 43h with format 4 asks for the ATIP. Bytes 8 to 10 are its lead-in start
            // time, which becomes the identifier in decimal, 97 27 18, whether or not a speed is
            // known.
            if (cmd.opcode() == 0x43 && (cmd.cdb[2] & 0x0F) == 4)
                return Reply::Data(Bytes(32, {{6, c.byte6}, {8, 97}, {9, 27}, {10, 18}, {16, c.byte16}}));
            return Reply::Sense(5, 0x20, 0);
        };
        MediaInfo info;
        info.mediumType = MediumType::kCDRW;
        ReadMediumIdentifier(s.device, &info);
        EXPECT_EQ(KString("97 27 18"), info.mediumIdentifier);
        EXPECT_FLOAT_EQ(c.speed, info.ratedSpeed) << int(c.byte6) << " " << int(c.byte16);
    }
}

TEST(MediumIdentifier, DVDAndBluRayFromTheirDiscStructures)
{
    // The offsets below count from the start of the answer and so include its 4-byte header. The
    // DVD-R name comes in two parts, at 21 and 29, and the zero bytes that fill up the second part
    // must not reach the identifier.
    std::vector<uint8_t> dvdMinus(36, 0), adip(260, 0), bd(4096, 0);
    std::memcpy(dvdMinus.data() + 21, "RITEKG", 6);
    std::memcpy(dvdMinus.data() + 29, "05\0\0\0\0", 6);
    std::memcpy(adip.data() + 23, "MCC 004 ", 8);
    std::memcpy(adip.data() + 31, "R02", 3);
    adip[34] = 5;
    std::memcpy(bd.data() + 104, "VERBAT", 6);
    std::memcpy(bd.data() + 110, "IMe", 3);
    bd[115] = 12;
    // The blank that pads the DVD+R maker to eight characters stays in the identifier, while the
    // revision byte 5 is printed as 05. The two DVD+RW rows differ only in byte 35, which moves
    // the speed from 4.0 to 2.4. DVD-RAM must end without an identifier although the script would
    // answer a structure read.
    const struct {
        uint8_t type;
        KString id;
        uint8_t adip22, adip35;
        float speed;
    } cases[] = {
            {MediumType::kDVDR, KString("RITEKG05", 8), 0, 0, -1.0f},
            {MediumType::kDVDRW, KString("RITEKG05", 8), 0, 0, -1.0f},
            {MediumType::kDVDPlusR, KString("MCC 004 -R02-05"), 0x07, 0x01, 16.0f},  // bit 2 wins
            {MediumType::kDVDPlusRDL, KString("MCC 004 -R02-05"), 0x02, 0x01, 8.0f},
            {MediumType::kDVDPlusRW, KString("MCC 004 -R02-05"), 0x00, 0x01, 4.0f},
            {MediumType::kDVDPlusRW, KString("MCC 004 -R02-05"), 0x00, 0x00, 2.4f},
            {MediumType::kBDR, KString("VERBAT-IMe-12"), 0, 0, -1.0f},
            {MediumType::kDVDRAM, KString(), 0, 0, -1.0f},
    };
    for (const auto& c : cases) {
        Scripted s;
        // Set before the query runs: the lambda holds adip by reference and copies it only when it
        // builds the answer.
        adip[22] = c.adip22;
        adip[35] = c.adip35;
        s.device.respond = [&](const RecordedCommand& cmd) {
            if (cmd.opcode() != 0xAD)
                return Reply::Sense(5, 0x20, 0);
            // The low bits of byte 1 select the Blu-ray structures and byte 7 the format. Format
            // 0Eh gives the DVD-R data and every other request gets the ADIP, so a query with the
            // wrong format shows up as a wrong identifier.
            if ((cmd.cdb[1] & 0x0F) == 1 && cmd.cdb[7] == 0)
                return Reply::Data(bd);
            return Reply::Data(cmd.cdb[7] == 0x0E ? dvdMinus : adip);
        };
        MediaInfo info;
        info.mediumType = c.type;
        ReadMediumIdentifier(s.device, &info);
        EXPECT_EQ(c.id, info.mediumIdentifier) << int(c.type);
        EXPECT_FLOAT_EQ(c.speed, info.ratedSpeed) << int(c.type);
    }
}

// A TOC answer: header with the declared length, then descriptors.
std::vector<uint8_t> Toc(int tracks, uint16_t declared, size_t keep)
{
    // One descriptor more than there are tracks, for the lead-out, whose number is AAh. Entry i
    // starts at 1000 * i, so a test can check an address from its index alone.
    std::vector<uint8_t> toc(4 + 8 * (tracks + 1), 0);
    toc[0] = static_cast<uint8_t>(declared >> 8);
    toc[1] = static_cast<uint8_t>(declared);
    toc[2] = 1;
    toc[3] = static_cast<uint8_t>(tracks);
    for (int i = 0; i <= tracks; ++i) {
        const uint32_t lba = 1000u * i;
        toc[4 + 8 * i + 1] = 0x10;
        toc[4 + 8 * i + 2] = static_cast<uint8_t>(i < tracks ? i + 1 : 0xAA);
        toc[4 + 8 * i + 5] = static_cast<uint8_t>(lba >> 16);
        toc[4 + 8 * i + 6] = static_cast<uint8_t>(lba >> 8);
        toc[4 + 8 * i + 7] = static_cast<uint8_t>(lba);
    }
    // Cuts the answer off as a short transfer would, while the declared length in the header stays
    // as it was.
    toc.resize(std::min(keep, toc.size()));
    return toc;
}

TEST(SessionSearch, EndsAtAnUnreadableTrackOrALaterSession)
{
    // A complete disc of two sessions whose last track is numbered 65535.
    const std::vector<uint8_t> disc = Bytes(34, {{1, 32}, {2, 0x0E}, {4, 2}, {6, 0xFF}, {11, 0xFF}});
    // In the first row even track 1 fails. In the second every track asked for answers, but as
    // part of session 3, which is already past the wanted session 2.
    const struct {
        const char* name;
        int answeredTracks;  // tracks 1.. answer, in session 3; the others fail
    } cases[] = {{"no track answers", 0}, {"track 2 is of a later session", 99}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Scripted s;
        s.device.respond = [&](const RecordedCommand& cmd) {
            if (cmd.opcode() == 0x51)
                return Reply::Data(disc);
            if (cmd.opcode() == 0x52 && cmd.cdb[5] <= c.answeredTracks)
                return Reply::Data(Bytes(36, {{1, 34}, {2, cmd.cdb[5]}, {3, 3}, {27, 10}}));
            return Reply::Sense(5, 0x24, 0);
        };
        SessionInfo session;
        EXPECT_EQ(4, GetSessionInfo(s.device, 2, &session));
        // One command is enough to know that the search is over. Going on to the last track number
        // would mean up to 65535 of them.
        EXPECT_EQ(1u, s.device.WithOpcode(0x52).size());
    }
}

TEST(TocBounds, DescriptorsAreCountedFromWhatReallyCameBack)
{
    // The declared length leaves out its own two bytes, so the descriptors take up declared + 2 -
    // 4 bytes. In the fourth row that is 31 - 2 = 29 bytes, or three whole descriptors. The
    // smaller of the declared and the received length decides, and a declared length of 0 must
    // give no entries instead of wrapping below zero.
    const struct {
        int tracks;
        uint16_t declared;
        size_t keep;
        size_t expected;
    } cases[] = {
            {99, 2 + 100 * 8, 9999, 100},  // 99 tracks and the lead-out: 804 bytes
            {3, 0xFFFF, 4 + 2 * 8, 2},     // declared far beyond what came
            {3, 2 + 1 * 8, 9999, 1},       // declared shorter than sent
            {3, 2 + 4 * 8 - 3, 9999, 3},   // a descriptor cut short
            {3, 0, 9999, 0},
    };
    for (const auto& c : cases) {
        Scripted s;
        s.device.respond = [&c](const RecordedCommand& cmd) {
            return cmd.opcode() == 0x43 ? Reply::Data(Toc(c.tracks, c.declared, c.keep)) : Reply::Sense(5, 0x20, 0);
        };
        std::vector<uint32_t> entries;
        ASSERT_EQ(0, ReadTOCEntries(s.device, &entries));
        EXPECT_EQ(c.expected, entries.size()) << c.tracks << "/" << c.declared;
        for (size_t i = 0; i < entries.size(); ++i)
            EXPECT_EQ(1000u * i, entries[i]);
        EXPECT_EQ(804u, LoadBE16(&s.device.WithOpcode(0x43)[0].cdb[7]));  // allocation length
    }
}

TEST(ISOVolumeEnd, StopsAtTheFirstReadErrorAndNeverLooksPastSector32)
{
    Scripted s;
    s.device.respond = [](const RecordedCommand& cmd) {
        return cmd.Lba() == 18 ? Reply::Sense(3, 0x11, 0) : Reply::Data(std::vector<uint8_t>(2048, 0));
    };
    uint32_t end = 7;
    EXPECT_EQ(Result::SenseUnrecoveredReadError, GetISOVolumeEnd(s.device, &end));  // unrecovered read error
    // Sectors 16, 17 and 18 were read. The error ends the search there, and the caller's value of
    // 7 stays untouched.
    EXPECT_EQ(3u, s.device.WithOpcode(0x28).size());
    EXPECT_EQ(7u, end);

    Scripted empty;
    empty.device.respond = [](const RecordedCommand&) { return Reply::Data(std::vector<uint8_t>(2048, 0)); };
    EXPECT_EQ(Result::BadRequest, GetISOVolumeEnd(empty.device, &end));
    // Sectors 16 to 32 make 17 reads. Without this limit a disc with no volume descriptors would
    // be read on and on.
    EXPECT_EQ(17u, empty.device.WithOpcode(0x28).size());
    EXPECT_EQ(32u, empty.device.WithOpcode(0x28).back().Lba());

    // A supplementary descriptor counts like a primary one.
    Scripted svd;
    svd.device.respond = [](const RecordedCommand& cmd) {
        std::vector<uint8_t> sector(2048, 0);
        // Sector 16 stays all zeros, so the search must pass over a sector that is no descriptor.
        // Type 2 with CD001 marks the supplementary one, and the volume size is stored
        // little-endian from byte 80.
        if (cmd.Lba() == 17) {
            sector[0] = 2;
            std::memcpy(sector.data() + 1, "CD001", 5);
            sector[80] = 0x34;
            sector[81] = 0x12;
        }
        return Reply::Data(sector);
    };
    EXPECT_EQ(0, GetISOVolumeEnd(svd.device, &end));
    EXPECT_EQ(0x1234u, end);
}

TEST(CDCapacity, AtipLeadOutLessTheTwoSecondsBeforeLBAZero)
{
    EXPECT_EQ(359849u, AtipLeadOutToSectors(79, 59, 74));
    EXPECT_EQ(449849u, AtipLeadOutToSectors(99, 59, 74));  // a 100-minute medium: no lead-in wrap
    EXPECT_EQ(335925u, AtipLeadOutToSectors(74, 41, 0));   // a 74-minute medium
    // 00:01:00 is 75 frames, less than the 150 taken off, so the result stops at 0 instead of
    // wrapping to a huge unsigned number.
    EXPECT_EQ(0u, AtipLeadOutToSectors(0, 1, 0));

    qlntest::TransportRig rig(qlntest::Transport::Minimal);
    Testing::EmulatedMedium& cd = rig.recorder->InsertMedium(Testing::MediumKind::CdR);
    // The recorder keeps the medium and returns a reference to it, so the change made here is what
    // the device then reports.
    cd.atip.lastLeadOutStart = 449849;  // 99:59:74
    EXPECT_EQ(449849u, GetMediumCapacity(*rig.device));
}

TEST(LastSession, LeadInAndLeadOutAsMSF)
{
    Scripted s;
    s.device.respond = [](const RecordedCommand& cmd) {
        if (cmd.opcode() != 0x51)
            return Reply::Sense(5, 0x20, 0);
        // The disc information holds the lead-in start in bytes 17 to 19 and the last possible
        // lead-out in bytes 21 to 23, both as plain binary minute, second and frame. Using
        // different values shows that neither query reads the other's field.
        return Reply::Data(Bytes(56, {{0, 0}, {1, 32}, {17, 97}, {18, 27}, {19, 0}, {21, 79}, {22, 59}, {23, 74}}));
    };
    MSF m;
    ASSERT_TRUE(GetLeadInLocation(s.device, &m));
    EXPECT_EQ(97, m.minute);
    EXPECT_EQ(27, m.second);
    EXPECT_EQ(0, m.frame);
    ASSERT_TRUE(GetLastPossibleLeadOut(s.device, &m));
    EXPECT_EQ(79, m.minute);
    EXPECT_EQ(59, m.second);
    EXPECT_EQ(74, m.frame);
    Scripted failing;
    failing.device.respond = [](const RecordedCommand&) { return Reply::Sense(2, 0x3A, 0); };
    EXPECT_FALSE(GetLeadInLocation(failing.device, &m));
}

TEST(DiscIdentity, ComparesSessionAndSectorsNotTheMediumType)
{
    SingleDiscID a(MediumType::kDVDROM, 1), b(MediumType::kDVDPlusR, 1), c(MediumType::kDVDROM, 2);
    EXPECT_TRUE(a.Compare(&b));
    EXPECT_FALSE(a.Compare(&c));
    // The very last byte of the third block, so a comparison that stops early or leaves out a
    // block would miss it.
    b.Block(2)[2047] = 1;
    EXPECT_FALSE(a.Compare(&b));

    // A blank disc: no session, three zero blocks, nothing read.
    qlntest::TransportRig rig(qlntest::Transport::Minimal);
    rig.recorder->InsertMedium(Testing::MediumKind::DvdR);
    // Drops the commands that came before, so the check below sees only what CreateDiscID sends.
    // Opcode 28h is READ(10).
    rig.recorder->ClearLog();
    std::unique_ptr<IDiscID> blank(CreateDiscID(*rig.device));
    ASSERT_NE(nullptr, blank);
    EXPECT_TRUE(blank->Compare(&a) == false);
    SingleDiscID zero(MediumType::kDVDR, 0);
    EXPECT_TRUE(blank->Compare(&zero));
    for (const auto& cmd : rig.recorder->GetLog())
        EXPECT_NE(0x28, cmd.cdb[0]);
}

// A two-session CD in the emulated recorder: session 1 track 1, session 2
// track 2 after the lead-out, lead-in and pregap of the first.
std::unique_ptr<Testing::EmulatedMedium> TwoSessionCd(bool audioFirst)
{
    auto cd = std::make_unique<Testing::EmulatedMedium>(Testing::MediumKind::CdR);
    Testing::MediumTrack first;
    first.number = 1;
    first.session = 1;
    first.start = 0;
    first.size = 1000;
    first.control = audioFirst ? 0 : 4;
    first.dataMode = audioFirst ? 0 : 1;
    // Starts as a copy of the first track, so whatever differs has to be set again below.
    Testing::MediumTrack second = first;
    second.number = 2;
    second.session = 2;
    // The lead-out of session 1 takes 6750 sectors (90 seconds), the next lead-in 4500 (one
    // minute) and the pregap 150 (two seconds), so track 2 starts at 12400.
    second.start = 1000 + 6750 + 4500 + 150;
    second.size = 600;
    second.control = 4;
    second.dataMode = 1;
    Testing::MediumSession s1, s2;
    s1.number = 1;
    s1.leadOutStart = 1000;
    s1.leadOutLength = 6750;
    s2.number = 2;
    s2.leadOutStart = second.start + second.size;
    s2.leadOutLength = 2250;
    cd->SetClosedLayout({first, second}, {s1, s2});
    // The callback outlives this function, so it captures the flag by value. It must fill a whole
    // raw sector of 2352 bytes: silence for an audio first session, and an encoded Mode 1 sector
    // with a proper header for everything else.
    cd->SetBacking([audioFirst](int32_t lba, uint8_t* out) {
        std::vector<uint8_t> user(2048, 0);
        if (audioFirst && lba < 1000)
            std::memset(out, 0, 2352);
        else
            Testing::CdSectorCoder::EncodeMode1(lba, user.data(), out);
        return true;
    });
    return cd;
}

TEST(TwoSessionCD, KindSessionsAndTracks)
{
    for (bool audioFirst : {true, false}) {
        SCOPED_TRACE(audioFirst ? "audio first" : "data first");
        qlntest::TransportRig rig(qlntest::Transport::Minimal);
        rig.recorder->InsertMedium(TwoSessionCd(audioFirst));
        MMDevice& d = *rig.device;
        MediaInfo info;
        ASSERT_EQ(0, GetMediaInfo(d, &info));
        EXPECT_EQ(2, info.lastSession);
        EXPECT_EQ(2, info.lastTrack);
        // The order of the sessions decides: audio followed by data is an enhanced CD, while two
        // data sessions fall under the other kind.
        EXPECT_EQ(audioFirst ? DiscKind::kEnhancedCD : DiscKind::kOtherCD, info.discKind);
        EXPECT_EQ(2, GetSessionCount(d));

        SessionInfo session;
        ASSERT_EQ(0, GetSessionInfo(d, 2, &session));
        EXPECT_EQ(12400u, uint32_t(session.startSector));
        EXPECT_EQ(600u, uint32_t(session.size));
        EXPECT_EQ(2u, uint32_t(session.firstTrack));
        EXPECT_EQ(2u, uint32_t(session.lastTrack));
        EXPECT_EQ(1u, uint32_t(session.isLastSession));
        ASSERT_EQ(0, GetSessionInfo(d, 1, &session));
        EXPECT_EQ(0u, uint32_t(session.isLastSession));
        EXPECT_EQ(1u, uint32_t(session.lastTrack));

        DiscLayout layout;
        ASSERT_EQ(0, ReadDiscLayout(d, &layout));
        ASSERT_EQ(2u, layout.sessions.size());
        ASSERT_EQ(2u, layout.tracks.size());
        EXPECT_EQ(2, layout.tracks[1].session);
        EXPECT_EQ(12400, layout.tracks[1].startSector);
        EXPECT_EQ(audioFirst ? kTrackModeAudio : kTrackModeData, layout.tracks[0].mode);
        EXPECT_EQ(0, layout.imageSize);
    }
}

}  // namespace
