// RecorderCommands: dispatch and the answers of the emulated drive.
#include "testing/RecorderCommands.h"

#include "testing/ConfigurationReply.h"
#include "testing/MediumReplies.h"
#include "testing/MountRainierDisc.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace Testing {

using Platform::DataDirection;

namespace {

// Where a CDB keeps its transfer length. The numbers are CDB byte positions, read as big-endian;
// Expect works out Custom from the opcode.
enum class Length : uint8_t { None, Byte4, Bytes3To4, Bytes6To8, Bytes7To8, Bytes8To9, Bytes9To10, Fixed8, Custom };

}  // namespace

// One row of the command table. Expect uses direction and length to size the transfer before the
// command runs; Run uses the flags to decide whether the handler is reached.
struct RecorderCommands::Entry {
    uint8_t opcode;
    const char* name;
    DataDirection direction;
    Length length;
    // Run calls CheckMedium first, so such a handler may use *medium_ without a test of its own.
    bool needsMedium;
    bool whileBusy;       // answered while a long operation runs
    bool skipsAttention;  // not blocked by a pending unit attention
    void (RecorderCommands::*handler)(CommandState&);
};

namespace {
constexpr DataDirection kIn = DataDirection::FromDevice;
constexpr DataDirection kOut = DataDirection::ToDevice;
constexpr DataDirection kNone = DataDirection::None;
}  // namespace

const RecorderCommands::Entry* RecorderCommands::Find(uint8_t opcode)
{
    using R = RecorderCommands;
    // The first row with the opcode wins, so an opcode must stand here once. A handler whose row
    // does not ask for a medium has to cope with a null medium_ and an open tray itself.
    static const Entry kEntries[] = {
            {0x00, "TEST UNIT READY", kNone, Length::None, true, false, false, &R::TestUnitReady},
            {0x01, "REZERO UNIT", kNone, Length::None, false, false, false, &R::Good},
            {0x03, "REQUEST SENSE", kIn, Length::Byte4, false, true, true, &R::RequestSense},
            {0x04, "FORMAT UNIT", kOut, Length::Custom, true, false, false, &R::FormatUnit},
            {0x12, "INQUIRY", kIn, Length::Bytes3To4, false, true, true, &R::Inquiry},
            {0x1B, "START STOP UNIT", kNone, Length::None, false, false, false, &R::StartStop},
            {0x1E, "PREVENT ALLOW MEDIUM REMOVAL", kNone, Length::None, false, false, false, &R::PreventAllow},
            {0x23, "READ FORMAT CAPACITIES", kIn, Length::Bytes7To8, true, false, false, &R::ReadFormatCapacities},
            {0x25, "READ CAPACITY", kIn, Length::Fixed8, true, false, false, &R::ReadCapacity},
            {0x28, "READ(10)", kIn, Length::Custom, true, false, false, &R::Read},
            {0x2A, "WRITE(10)", kOut, Length::Custom, true, false, false, &R::Write},
            {0x35, "SYNCHRONIZE CACHE", kNone, Length::None, true, false, false, &R::SynchronizeCache},
            {0x42, "READ SUB-CHANNEL", kIn, Length::Bytes7To8, true, false, false, &R::ReadSubChannel},
            {0x43, "READ TOC/PMA/ATIP", kIn, Length::Bytes7To8, true, false, false, &R::ReadToc},
            {0x46, "GET CONFIGURATION", kIn, Length::Bytes7To8, false, true, true, &R::GetConfiguration},
            {0x4A, "GET EVENT STATUS NOTIFICATION", kIn, Length::Bytes7To8, false, true, true, &R::EventStatus},
            {0x51, "READ DISC INFORMATION", kIn, Length::Bytes7To8, true, false, false, &R::ReadDiscInformation},
            {0x52, "READ TRACK INFORMATION", kIn, Length::Bytes7To8, true, false, false, &R::ReadTrackInformation},
            {0x53, "RESERVE TRACK", kNone, Length::None, true, false, false, &R::ReserveTrack},
            {0x54, "SEND OPC INFORMATION", kNone, Length::None, true, false, false, &R::Good},
            {0x55, "MODE SELECT(10)", kOut, Length::Bytes7To8, false, false, false, &R::ModeSelect},
            {0x5A, "MODE SENSE(10)", kIn, Length::Bytes7To8, false, false, false, &R::ModeSense},
            {0x5B, "CLOSE TRACK/SESSION", kNone, Length::None, true, false, false, &R::CloseTrackSession},
            {0x5C, "READ BUFFER CAPACITY", kIn, Length::Bytes7To8, false, true, false, &R::ReadBufferCapacity},
            {0x5D, "SEND CUE SHEET", kOut, Length::Bytes6To8, true, false, false, &R::SendCueSheet},
            {0xA1, "BLANK", kNone, Length::None, true, false, false, &R::Blank},
            {0xA3, "SEND KEY", kOut, Length::Bytes8To9, false, false, false, &R::SendKey},
            {0xA4, "REPORT KEY", kIn, Length::Bytes8To9, false, false, false, &R::ReportKey},
            {0xA8, "READ(12)", kIn, Length::Custom, true, false, false, &R::Read},
            {0xAA, "WRITE(12)", kOut, Length::Custom, true, false, false, &R::Write},
            {0xAC, "GET PERFORMANCE", kIn, Length::Custom, true, false, false, &R::GetPerformance},
            {0xAD, "READ DISC STRUCTURE", kIn, Length::Bytes8To9, true, false, false, &R::ReadDiscStructure},
            {0xB6, "SET STREAMING", kOut, Length::Bytes9To10, false, false, false, &R::SetStreaming},
            {0xBB, "SET CD SPEED", kNone, Length::None, false, false, false, &R::SetCdSpeed},
            {0xBD, "MECHANISM STATUS", kIn, Length::Bytes8To9, false, true, true, &R::MechanismStatus},
            {0xBE, "READ CD", kIn, Length::Custom, true, false, false, &R::ReadCd},
    };
    for (const Entry& e : kEntries) {
        if (e.opcode == opcode)
            return &e;
    }
    return nullptr;
}

const char* RecorderCommands::NameOf(uint8_t opcode)
{
    // An unknown opcode gives an empty string, not null, so the result can be printed directly.
    const Entry* e = Find(opcode);
    return e ? e->name : "";
}

RecorderCommands::RecorderCommands(DriveModel model) : model_(std::move(model)) {}

void RecorderCommands::InsertMedium(std::unique_ptr<EmulatedMedium> medium, bool unitAttention)
{
    // A new medium starts from a fresh state: the long operation, the transfer and the stored mode
    // pages of the old one are dropped. A null medium leaves an empty, closed drive and keeps the
    // speed family. With unitAttention false, an attention that was already pending stays.
    medium_ = std::move(medium);
    trayOpen_ = false;
    pending_.reset();
    transfer_.Reset();
    pages_.Reset();
    if (medium_)
        speeds_.SetFamily(medium_->GetProfile().family);
    // Media event codes for GET EVENT STATUS NOTIFICATION: 2 new medium, 3 medium removed, 0 no
    // change.
    mediaEvent_ = medium_ ? 2 : 0;
    if (unitAttention)
        unitAttention_ = Sense::kMediumChanged;
}

std::unique_ptr<EmulatedMedium> RecorderCommands::RemoveMedium()
{
    pending_.reset();
    transfer_.Reset();
    // Must come before the move, which leaves medium_ null. Unlike InsertMedium, removal keeps the
    // mode pages.
    mediaEvent_ = medium_ ? 3 : 0;
    return std::move(medium_);
}

// --- common steps ---

std::optional<RecorderCommands::Expectation> RecorderCommands::Expect(const uint8_t* cdb, size_t cdbLength) const
{
    // Works out direction and byte count from the CDB alone, without running the command. No
    // result means an unknown opcode or a CDB below 6 bytes; a result with an empty length means
    // the command is known but its size is not.
    const Entry* e = Find(cdb[0]);
    if (!e || cdbLength < 6)
        return std::nullopt;
    std::optional<uint32_t> length;
    switch (e->length) {
    case Length::None:
        length = 0;
        break;
    case Length::Byte4:
        length = cdb[4];
        break;
    case Length::Bytes3To4:
        length = LoadBE16(cdb + 3);
        break;
    case Length::Bytes6To8:
        length = LoadBE24(cdb + 6);
        break;
    case Length::Bytes7To8:
        length = LoadBE16(cdb + 7);
        break;
    case Length::Bytes8To9:
        length = LoadBE16(cdb + 8);
        break;
    case Length::Bytes9To10:
        length = LoadBE16(cdb + 9);
        break;
    case Length::Fixed8:
        length = 8;
        break;
    case Length::Custom: {
        const bool twelve = cdb[0] == 0xA8 || cdb[0] == 0xAA;
        // The 12-byte commands have a four-byte count at byte 6, the 10-byte ones a two-byte count
        // at byte 7.
        const uint32_t count = twelve ? LoadBE32(cdb + 6) : LoadBE16(cdb + 7);
        if (cdb[0] == 0x28 || cdb[0] == 0xA8) {
            length = count * 2048;
        } else if (cdb[0] == 0x2A || cdb[0] == 0xAA) {
            // Sectors of other media have 2048 bytes. For a CD, or with no medium, the block type
            // of the write page gives the size: type 8 and ten sectors make 20480 bytes. Write
            // type 2, where a cue sheet describes the data, leaves the length empty.
            if (medium_ && !medium_->IsCd())
                length = count * 2048;
            else if (pages_.GetWriteType() == 0 || pages_.GetWriteType() == 1 || pages_.GetWriteType() == 3)
                length = count * DataBlockSize(pages_.GetDataBlockType());
        } else if (cdb[0] == 0xAC) {
            // Header of 8 bytes and 16 for each descriptor asked for: five make 88. GetPerformance
            // cuts its reply by the same formula, so the two must change together.
            length = 8 + 16 * static_cast<uint32_t>(LoadBE16(cdb + 8));
        } else if (cdb[0] == 0x04) {
            // With the FmtData bit the host sends a 4-byte header and one 8-byte descriptor.
            length = (cdb[1] & 0x10) ? 12 : 0;
        } else if (cdb[0] == 0xBE && medium_ && cdbLength >= 12) {
            const uint32_t sectors = LoadBE24(cdb + 6);
            const size_t one = SectorTransfer::ReadCdSectorSize(*medium_, static_cast<int32_t>(LoadBE32(cdb + 2)),
                                                                cdb[9], cdb[10] & 0x07);
            // A sector size of 0 leaves the length empty, unless no sectors are asked for, which
            // is a plain transfer of nothing.
            if (one != 0 || sectors == 0)
                length = static_cast<uint32_t>(one * sectors);
        }
        break;
    }
    }
    // A known length of zero means no data phase, whatever the table says: INQUIRY with allocation
    // length 0 becomes None. An unknown length keeps the direction of the table.
    DataDirection direction = length && *length == 0 ? kNone : e->direction;
    return Expectation{direction, length};
}

uint32_t RecorderCommands::ParameterBytes(const CommandState& c, uint32_t field) const
{
    // How much of c.data a handler may read: the smaller of the CDB's length and the host's
    // buffer. With 28 announced and 20 sent it is 20. Without data to the device it is 0, so a
    // handler must test the result before it touches c.data.
    return c.direction == kOut ? std::min(field, c.length) : 0;
}

void RecorderCommands::Reply(CommandState& c, const ReplyBuffer& reply, uint32_t allocation)
{
    if (c.direction != kIn || !c.data)
        return;
    // A long reply is cut, not refused: standard INQUIRY data of 96 bytes with allocation length
    // 36 moves 36.
    const uint32_t n = static_cast<uint32_t>(std::min<size_t>({reply.Size(), allocation, c.length}));
    if (n != 0)
        std::memcpy(c.data, reply.Bytes().data(), n);
    c.moved = n;
}

bool RecorderCommands::Result(CommandState& c, const MmcResult& r)
{
    // An empty MmcResult is success. The return value lets a handler go on with its reply or busy
    // phase only then.
    if (r)
        c.sense = *r;
    return !r;
}

bool RecorderCommands::CheckMedium(CommandState& c)
{
    // The order counts: a disc may still lie in the open tray, and that is reported as an open
    // tray. The kind can be asked only after the null test.
    if (trayOpen_) {
        Fail(c, Sense::kNotReadyTrayOpen);
        return false;
    }
    if (!medium_) {
        Fail(c, Sense::kNotReadyNoMedium);
        return false;
    }
    if (!model_.Supports(medium_->GetKind())) {
        Fail(c, Sense::kCannotReadIncompatible);
        return false;
    }
    return true;
}

void RecorderCommands::StartLongOperation(const SenseCode& code, bool immediate)
{
    // The work is already done when this is called; only the busy time is played. Without the
    // immediate bit, or with a model of zero steps, the command simply ends as finished.
    if (immediate && model_.progressSteps > 0)
        pending_ = Pending{code, model_.progressSteps, model_.progressSteps};
}

void RecorderCommands::Run(CommandState& c)
{
    // The gates come in a fixed order: opcode, long operation, unit attention, medium, handler. A
    // command turned away as busy leaves the unit attention pending for a later one.
    const Entry* e = Find(c.cdb[0]);
    if (!e) {
        Fail(c, Sense::kInvalidOpcode);
        return;
    }
    if (pending_ && !e->whileBusy) {
        // Each poll moves a long operation on by one step.
        const uint32_t done = static_cast<uint32_t>(pending_->total - pending_->left + 1);
        c.progress = static_cast<uint16_t>(
                std::min<uint32_t>(done * 65536u / static_cast<uint32_t>(pending_->total), 0xFFFF));
        // With four steps the first poll reports 1 * 65536 / 4 = 16384 and fails, as do the next
        // two. The fourth brings left to 0, ends the operation and lets this same command run, so
        // the progress set above is cleared again.
        if (--pending_->left > 0) {
            Fail(c, pending_->code);
            return;
        }
        pending_.reset();
        c.progress.reset();
    }
    // Reported once and then cleared, so the host's repeated command gets through.
    if (unitAttention_ && !e->skipsAttention) {
        Fail(c, *unitAttention_);
        unitAttention_.reset();
        return;
    }
    if (e->needsMedium && !CheckMedium(c))
        return;
    (this->*(e->handler))(c);
}

// --- commands without data ---

void RecorderCommands::Good(CommandState&) {}

// Run has already tested for a long operation, a unit attention and the medium; arriving here is
// the answer.
void RecorderCommands::TestUnitReady(CommandState&) {}

void RecorderCommands::RequestSense(CommandState& c)
{
    // Fixed-format sense data: 8 bytes and the additional length of 10 make 18. With nothing
    // pending the sense key stays 0, no sense.
    ReplyBuffer r(18);
    r.Set8(0, 0x70);
    r.Set8(7, 10);
    if (pending_) {
        // Progress of the long operation, as SPC-4 gives it for REQUEST SENSE.
        const uint32_t done = static_cast<uint32_t>(pending_->total - pending_->left + 1);
        // Run lets this command through while busy and does not count it, so the step is taken
        // here. Otherwise a host that polls with REQUEST SENSE alone would wait forever. The last
        // step returns no sense.
        if (--pending_->left <= 0) {
            pending_.reset();
        } else {
            r.Set8(12, pending_->code.asc);
            r.Set8(13, pending_->code.ascq);
            // Marks the next two bytes as valid; they carry the progress as a fraction of 65536.
            r.Set8(15, 0x80);
            r.Set16(16, std::min<uint32_t>(done * 65536u / static_cast<uint32_t>(pending_->total), 0xFFFF));
        }
    } else if (unitAttention_) {
        // Handing the attention out here clears it, just as a failed command does in Run.
        r.Set8(2, unitAttention_->key);
        r.Set8(12, unitAttention_->asc);
        r.Set8(13, unitAttention_->ascq);
        unitAttention_.reset();
    }
    Reply(c, r, c.cdb[4]);
}

void RecorderCommands::StartStop(CommandState& c)
{
    const bool loadEject = c.cdb[4] & 0x02;
    const bool start = c.cdb[4] & 0x01;
    // Without the load/eject bit the command is about spinning the disc, for which the drive keeps
    // no state.
    if (!loadEject)
        return;
    if (!start) {
        // The lock stops an eject; closing the tray is not affected by it.
        if (locked_) {
            Fail(c, Sense::kRemovalPrevented);
            return;
        }
        // The medium stays in medium_; CheckMedium hides it until the tray is closed.
        trayOpen_ = true;
        transfer_.Reset();
        if (medium_)
            mediaEvent_ = 3;
    } else if (trayOpen_) {
        trayOpen_ = false;
        if (medium_) {
            mediaEvent_ = 2;
            // Closing the tray over a disc counts as a medium change, so the next command that
            // does not skip attentions fails once. The mode pages are kept, unlike in
            // InsertMedium.
            unitAttention_ = Sense::kMediumChanged;
        }
    }
}

void RecorderCommands::PreventAllow(CommandState& c) { locked_ = (c.cdb[4] & 0x01) != 0; }

void RecorderCommands::ReserveTrack(CommandState& c)
{
    // Bit 0 selects the form: set, bytes 2 to 5 give the address the track shall reach; clear,
    // bytes 5 to 8 give its size.
    if (c.cdb[1] & 0x01)
        Result(c, medium_->ReserveTrackUpTo(static_cast<int32_t>(LoadBE32(c.cdb + 2))));
    else
        Result(c, medium_->ReserveTrack(LoadBE32(c.cdb + 5)));
}

void RecorderCommands::CloseTrackSession(CommandState& c)
{
    const bool immediate = c.cdb[1] & 0x01;
    const uint8_t function = c.cdb[2] & 0x07;
    const MediumKind kind = medium_->GetKind();
    // These kinds do not take the answer from the write page: functions 2 and 3 pass false for
    // them, whatever its multi-session field says.
    const bool plusOrBd =
            kind == MediumKind::DvdPlusR || kind == MediumKind::DvdPlusRDualLayer || medium_->GetProfile().IsBd();
    transfer_.Reset();
    MmcResult result;
    switch (function) {
    case 0:
        result = medium_->StopBackgroundFormat();
        break;
    case 1:
        result = medium_->CloseTrack(LoadBE16(c.cdb + 4));
        break;
    case 2:
    case 3:
        // For the remaining kinds a multi-session field of 0 means that no further session may
        // follow. Functions 5 and 6 pass true on any medium.
        result = medium_->CloseSession(!plusOrBd && pages_.GetMultiSession() == 0);
        break;
    case 5:
    case 6:
        result = medium_->CloseSession(true);
        break;
    default:
        result = Sense::kInvalidFieldInCdb;
        break;
    }
    if (Result(c, result))
        StartLongOperation(Sense::kNotReadyInProgress, immediate);
}

void RecorderCommands::SynchronizeCache(CommandState& c)
{
    // A failed flush starts no busy phase. The immediate bit moves between commands: bit 1 here,
    // bit 0 for CLOSE TRACK/SESSION, bit 4 for BLANK.
    if (Result(c, transfer_.Flush(*medium_, pages_)))
        StartLongOperation(Sense::kNotReadyLongWrite, (c.cdb[1] & 0x02) != 0);
}

void RecorderCommands::Blank(CommandState& c)
{
    transfer_.Reset();
    if (Result(c, medium_->Blank(c.cdb[1] & 0x07)))
        StartLongOperation(Sense::kNotReadyInProgress, (c.cdb[1] & 0x10) != 0);
}

void RecorderCommands::FormatUnit(CommandState& c)
{
    // Accepts format code 1 with a parameter list; other forms are refused before c.data is looked
    // at.
    if (!(c.cdb[1] & 0x10) || (c.cdb[1] & 0x07) != 1) {
        Fail(c, Sense::kInvalidFieldInCdb);
        return;
    }
    const uint32_t n = ParameterBytes(c, c.length);
    // The list is a 4-byte header, whose bytes 2 and 3 give the descriptor length, and an 8-byte
    // descriptor. n is tested first because the header may be read only when it has arrived.
    if (n < 12 || LoadBE16(c.data + 2) < 8) {
        Fail(c, Sense::kParameterListLength);
        return;
    }
    const uint8_t* list = c.data;
    transfer_.Reset();
    // DVD+RW formats in the background and is usable at once, so no busy phase follows.
    const bool background = medium_->GetKind() == MediumKind::DvdPlusRw;
    // Byte 8 packs the format type in its upper six bits and the subtype in the lower two: 98h is
    // type 26h, subtype 0. Bytes 4 to 7 give the number of blocks.
    if (Result(c, medium_->Format(list[8] >> 2, list[8] & 0x03, LoadBE32(list + 4))) && !background)
        StartLongOperation(Sense::kNotReadyFormatting, (list[1] & 0x02) != 0);
}

void RecorderCommands::SetCdSpeed(CommandState& c)
{
    speeds_.SetReadSpeed(LoadBE16(c.cdb + 2));
    speeds_.SetWriteSpeed(LoadBE16(c.cdb + 4));
}

// --- identity and state ---

void RecorderCommands::Inquiry(CommandState& c)
{
    const uint32_t allocation = LoadBE16(c.cdb + 3);
    ReplyBuffer r;
    // This bit asks for a vital product data page: 00h lists the pages, 80h holds the serial
    // number.
    if (c.cdb[1] & 0x01) {
        r.At(0, 4);
        r.Set8(0, 0x05);
        r.Set8(1, c.cdb[2]);
        if (c.cdb[2] == 0x00) {
            // Has to name every page answered here, in ascending order.
            const uint8_t pages[] = {0x00, 0x80};
            r.Append(pages, sizeof pages);
        } else if (c.cdb[2] == 0x80) {
            r.Append(reinterpret_cast<const uint8_t*>(model_.serial.data()), model_.serial.size());
        } else {
            Fail(c, Sense::kInvalidFieldInCdb);
            return;
        }
        // Counts what follows the 4-byte header: 2 for page 00h.
        r.Set8(3, static_cast<uint32_t>(r.Size() - 4));
        Reply(c, r, allocation);
        return;
    }
    // A page code makes sense only together with the bit tested above.
    if (c.cdb[2] != 0) {
        Fail(c, Sense::kInvalidFieldInCdb);
        return;
    }
    r.At(0, 96);
    r.Set8(0, 0x05);
    r.Set8(1, 0x80);
    r.Set8(2, 0x05);
    r.Set8(3, 0x02);
    // Bytes after this one: 96 - 5.
    r.Set8(4, 91);
    auto text = [&r](size_t at, const std::string& value, size_t width) {
        // The fields have a fixed width and no end mark: a short value is filled up with blanks, a
        // long one is cut.
        uint8_t* p = r.At(at, width);
        for (size_t i = 0; i < width; ++i)
            p[i] = i < value.size() ? static_cast<uint8_t>(value[i]) : ' ';
    };
    text(8, model_.vendor, 8);
    text(16, model_.product, 16);
    text(32, model_.revision, 4);
    Reply(c, r, allocation);
}

void RecorderCommands::GetConfiguration(CommandState& c)
{
    const uint8_t requestType = c.cdb[1] & 0x03;
    if (requestType == 3) {
        Fail(c, Sense::kInvalidFieldInCdb);
        return;
    }
    // The disc in an open tray is still held in medium_, but the drive must answer as if it were
    // empty.
    const EmulatedMedium* medium = trayOpen_ ? nullptr : medium_.get();
    Reply(c, ConfigurationReply::Build(model_, medium, requestType, LoadBE16(c.cdb + 2)), LoadBE16(c.cdb + 7));
}

void RecorderCommands::EventStatus(CommandState& c)
{
    // This bit asks for polling; without it the host wants asynchronous notification, which is
    // refused.
    if (!(c.cdb[1] & 0x01)) {
        Fail(c, Sense::kInvalidFieldInCdb);
        return;
    }
    const uint8_t request = c.cdb[4];
    ReplyBuffer r(4);
    r.Set8(3, 0x12);  // operational change and media classes
    // A host may ask for several classes, but one reply carries one: media (bit 4) goes before
    // operational change (bit 1). These two bits make up the 12h above.
    if (request & 0x10) {
        r.Set8(2, 4);
        r.At(4, 4);
        r.Set8(4, mediaEvent_);
        // Bit 1 is medium present, bit 0 tray open; a disc in the open tray does not count as
        // present.
        r.Set8(5, static_cast<uint32_t>((medium_ && !trayOpen_ ? 0x02 : 0) | (trayOpen_ ? 0x01 : 0)));
        // An event is delivered once; the next poll reads 0 unless the medium or tray changed in
        // between.
        mediaEvent_ = 0;
    } else if (request & 0x02) {
        r.Set8(2, 1);
        r.At(4, 4);
    } else {
        r.Set8(2, 0x80);  // no event available
    }
    // Leaves out its own two bytes: 6 for a reply with an event, 2 for the header alone.
    r.Set16(0, static_cast<uint32_t>(r.Size() - 2));
    Reply(c, r, LoadBE16(c.cdb + 7));
}

void RecorderCommands::MechanismStatus(CommandState& c)
{
    ReplyBuffer r(8);
    r.Set8(1, trayOpen_ ? 0x10 : 0);
    Reply(c, r, LoadBE16(c.cdb + 8));
}

void RecorderCommands::ReadBufferCapacity(CommandState& c)
{
    ReplyBuffer r(12);
    r.Set16(0, 10);
    // Total and free space are equal, so a host that waits for room in the buffer goes on at once.
    r.Set32(4, model_.bufferBytes);
    r.Set32(8, model_.bufferBytes);
    Reply(c, r, LoadBE16(c.cdb + 7));
}

void RecorderCommands::ReportKey(CommandState& c)
{
    // Key format 08h, the region state, is the one that is answered.
    if ((c.cdb[10] & 0x3F) != 0x08) {
        Fail(c, Sense::kInvalidFieldInCdb);
        return;
    }
    ReplyBuffer r(8);
    r.Set16(0, 6);
    // User changes in bits 0 to 2, vendor resets in bits 3 to 5, and 40h once a region is set.
    // Five changes and four resets left with a region set give 40h + 20h + 05h = 65h.
    r.Set8(4, static_cast<uint32_t>((model_.regionMask != 0xFF ? 0x40 : 0) | (model_.vendorResetsLeft & 0x07) << 3 |
                                    (model_.userChangesLeft & 0x07)));
    r.Set8(5, model_.regionMask);
    r.Set8(6, 1);
    Reply(c, r, LoadBE16(c.cdb + 8));
}

void RecorderCommands::SendKey(CommandState& c)
{
    // ParameterBytes is 0 when the host sends nothing, so this test also covers the read of
    // c.data[4] below.
    if ((c.cdb[10] & 0x3F) != 0x06 || ParameterBytes(c, LoadBE16(c.cdb + 8)) < 8) {
        Fail(c, Sense::kInvalidFieldInCdb);
        return;
    }
    // A clear bit stands for a region: FEh is region 1, and its complement 01h has exactly one bit
    // set.
    const uint8_t mask = c.data[4];
    // Exactly one region may be preferred.
    if (model_.userChangesLeft == 0 || std::popcount(static_cast<uint8_t>(~mask)) != 1) {
        Fail(c, Sense::kInvalidFieldInParameters);
        return;
    }
    model_.regionMask = mask;
    // Each accepted call costs one change, even for the region already set. At zero further calls
    // are refused, and ReportKey shows the new count.
    --model_.userChangesLeft;
}

// --- mode pages and speeds ---

void RecorderCommands::ModeSense(CommandState& c)
{
    ReplyBuffer r;
    // Byte 2 holds the page control in its top two bits and the page code below: AAh asks for the
    // defaults (2) of page 2Ah.
    if (Result(c, pages_.Sense(c.cdb[2] & 0x3F, c.cdb[2] >> 6, model_, speeds_, r)))
        Reply(c, r, LoadBE16(c.cdb + 7));
}

void RecorderCommands::ModeSelect(CommandState& c)
{
    // The page format bit must be set and the save bit clear, in line with Sense, which refuses
    // saved values.
    if (!(c.cdb[1] & 0x10) || (c.cdb[1] & 0x01)) {
        Fail(c, Sense::kInvalidFieldInCdb);
        return;
    }
    const uint32_t n = ParameterBytes(c, LoadBE16(c.cdb + 7));
    // With the tray open the pages are checked as for an empty drive, which means by the CD rules.
    Result(c, pages_.Select(c.data, n, model_, trayOpen_ ? nullptr : medium_.get()));
}

void RecorderCommands::SetStreaming(CommandState& c)
{
    // Type 0, the performance descriptor of 28 bytes, is the one supported.
    if (c.cdb[8] != 0) {
        Fail(c, Sense::kInvalidFieldInCdb);
        return;
    }
    if (ParameterBytes(c, LoadBE16(c.cdb + 9)) < 28) {
        Fail(c, Sense::kParameterListLength);
        return;
    }
    const uint8_t* d = c.data;
    const uint32_t readTime = LoadBE32(d + 16);
    const uint32_t writeTime = LoadBE32(d + 24);
    // Both times are divisors below.
    if (readTime == 0 || writeTime == 0) {
        Fail(c, Sense::kInvalidFieldInParameters);
        return;
    }
    // Size in kB over time in ms, times 1000, gives kB/s: 5540 kB in 500 ms is 11080. The product
    // can exceed 32 bits, hence the wider type.
    const uint64_t read = static_cast<uint64_t>(LoadBE32(d + 12)) * 1000 / readTime;
    const uint64_t write = static_cast<uint64_t>(LoadBE32(d + 20)) * 1000 / writeTime;
    // Cut to FFFFh, the largest value the 16-bit speed fields of the mode page and SET CD SPEED
    // can hold.
    speeds_.SetReadSpeed(static_cast<uint32_t>(std::min<uint64_t>(read, 0xFFFF)));
    speeds_.SetWriteSpeed(static_cast<uint32_t>(std::min<uint64_t>(write, 0xFFFF)));
}

void RecorderCommands::GetPerformance(CommandState& c)
{
    ReplyBuffer r;
    // The CDB limits this reply by a number of descriptors, not by bytes.
    if (Result(c, MediumReplies::Performance(*medium_, speeds_, c.cdb[1], c.cdb[10], LoadBE16(c.cdb + 8), r)))
        Reply(c, r, 8 + 16u * LoadBE16(c.cdb + 8));
}

// --- medium description ---

void RecorderCommands::ReadFormatCapacities(CommandState& c)
{
    // The pattern of the medium queries: MediumReplies fills the buffer or returns a sense code,
    // and the reply goes out only on success. Run has made sure that medium_ is there.
    ReplyBuffer r;
    if (Result(c, MediumReplies::FormatCapacities(*medium_, r)))
        Reply(c, r, LoadBE16(c.cdb + 7));
}

void RecorderCommands::ReadCapacity(CommandState& c)
{
    ReplyBuffer r;
    // The CDB has no allocation length; the limit of 8 matches Fixed8 in the table.
    if (Result(c, MediumReplies::Capacity(*medium_, r)))
        Reply(c, r, 8);
}

void RecorderCommands::ReadSubChannel(CommandState& c)
{
    ReplyBuffer r;
    if (Result(c, MediumReplies::SubChannel(*medium_, (c.cdb[2] & 0x40) != 0, c.cdb[3], c.cdb[6], r)))
        Reply(c, r, LoadBE16(c.cdb + 7));
}

void RecorderCommands::ReadToc(CommandState& c)
{
    // Byte 2 wins when it is not zero. With format 0 there, a control byte of 80h selects format
    // 2.
    uint8_t format = c.cdb[2] & 0x0F;
    if (format == 0 && (c.cdb[9] >> 6) != 0)
        format = c.cdb[9] >> 6;  // the older place of the format (MMC-6 6.26.2.5)
    ReplyBuffer r;
    if (Result(c, MediumReplies::Toc(*medium_, format, (c.cdb[1] & 0x02) != 0, c.cdb[6], r)))
        Reply(c, r, LoadBE16(c.cdb + 7));
}

void RecorderCommands::ReadDiscInformation(CommandState& c)
{
    ReplyBuffer r;
    if (Result(c, MediumReplies::DiscInformation(*medium_, c.cdb[1] & 0x07, r)))
        Reply(c, r, LoadBE16(c.cdb + 7));
}

void RecorderCommands::ReadTrackInformation(CommandState& c)
{
    ReplyBuffer r;
    // The low bits of byte 1 tell whether bytes 2 to 5 are an address or a track or session
    // number.
    if (Result(c, MediumReplies::TrackInformation(*medium_, c.cdb[1] & 0x03, LoadBE32(c.cdb + 2), r)))
        Reply(c, r, LoadBE16(c.cdb + 7));
}

void RecorderCommands::ReadDiscStructure(CommandState& c)
{
    ReplyBuffer r;
    if (Result(c, MediumReplies::DiscStructure(*medium_, c.cdb[1] & 0x0F, c.cdb[7], r)))
        Reply(c, r, LoadBE16(c.cdb + 8));
}

// --- data ---

void RecorderCommands::Read(CommandState& c)
{
    const bool twelve = c.cdb[0] == 0xA8;
    const int32_t lba = static_cast<int32_t>(LoadBE32(c.cdb + 2));
    const uint32_t count = twelve ? LoadBE32(c.cdb + 6) : LoadBE16(c.cdb + 7);
    // A count of zero passes without a buffer, since Expect announces no data phase for it.
    if (c.direction != kIn && count != 0) {
        Fail(c, Sense::kInvalidFieldInCdb);
        return;
    }
    size_t moved = 0;
    if (model_.mountRainier && medium_->mountRainier) {
        // The drive addresses a Mount Rainier disc by logical sector.
        MmcResult result;
        // Goes sector by sector because consecutive user sectors part at a spare area: two sectors
        // from 4351 are read at 5631 and 5888. It ends at the first error or when the next sector
        // would not fit into the host's buffer.
        for (uint32_t i = 0; i < count && !result && (i + 1) * size_t(2048) <= c.length; ++i) {
            size_t one = 0;
            result = SectorTransfer::Read(*medium_, MountRainierDisc::PhysicalOf(lba + static_cast<int32_t>(i)), 1,
                                          c.data + i * size_t(2048), 2048, &one);
            moved += one;
        }
        Result(c, result);
    } else {
        Result(c, SectorTransfer::Read(*medium_, lba, count, c.data, c.length, &moved));
    }
    // Set after a failure too, so the sectors read before it still count.
    c.moved = static_cast<uint32_t>(moved);
}

void RecorderCommands::ReadCd(CommandState& c)
{
    std::vector<uint8_t> out;
    const MmcResult r = SectorTransfer::ReadCd(*medium_, static_cast<int32_t>(LoadBE32(c.cdb + 2)), LoadBE24(c.cdb + 6),
                                               (c.cdb[1] >> 2) & 0x07, c.cdb[9], c.cdb[10] & 0x07, out);
    // Sectors read before a failing one still arrive.
    ReplyBuffer reply;
    // Moved, not copied; Reply then cuts the data to the host's buffer.
    reply.Bytes() = std::move(out);
    Reply(c, reply, c.length);
    Result(c, r);
}

void RecorderCommands::Write(CommandState& c)
{
    const bool twelve = c.cdb[0] == 0xAA;
    const int32_t lba = static_cast<int32_t>(LoadBE32(c.cdb + 2));
    const uint32_t count = twelve ? LoadBE32(c.cdb + 6) : LoadBE16(c.cdb + 7);
    // Without data from the host n is 0, so the transfer is told that c.data holds nothing.
    const uint32_t n = c.direction == kOut ? c.length : 0;
    // Unlike in Read, a failed command leaves c.moved alone.
    if (Result(c, transfer_.Write(*medium_, pages_, lba, count, c.data, n)))
        c.moved = n;
}

void RecorderCommands::SendCueSheet(CommandState& c)
{
    // The length takes three bytes, as Bytes6To8 in the table says; Expect and this line must read
    // the same field.
    const uint32_t n = ParameterBytes(c, LoadBE24(c.cdb + 6));
    Result(c, transfer_.SendCueSheet(*medium_, pages_, c.data, n));
}

}  // namespace Testing
