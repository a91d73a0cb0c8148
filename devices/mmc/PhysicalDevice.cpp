/*
 * Turns drive operations into MMC command blocks and has them carried out through Execute. A
 * command method fills a CommandBlock made from its table row and passes it to Run, directly or
 * through RunWithAllocation16 when the caller's buffer sets a 16-bit length field; Run picks the
 * time-out and data direction, and turns a failure into a log line. Fixed-size replies are decoded
 * or converted to host order only after Run succeeds. Mode pages are kept as images in the object:
 * a page has to be read with its Get method before the matching Set method can send it back. Quirk
 * flags set at construction adjust behaviour for certain drives, and a count of live Probe objects
 * quiets expected errors.
 */
#include "devices/mmc/PhysicalDevice.h"

#include "devices/cd/CueSheet.h"
#include "devices/recorder/SenseCode.h"
#include "foundation/ByteOrder.h"
#include "foundation/ILogger.h"
#include "foundation/KLogger.h"

#include <algorithm>
#include <cstring>
#include <thread>

namespace DrvLib {

namespace {

// True when the field begins with the prefix, whatever follows, so one prefix covers a family of
// models. ProductIs is the strict counterpart, for quirks that belong to a single model.
bool StartsWith(const char* field, const char* prefix) { return std::strncmp(field, prefix, std::strlen(prefix)) == 0; }

// The product text without the blanks that pad it to 16 characters.
bool ProductIs(const char* product, const char* name)
{
    const size_t n = std::strlen(name);
    if (std::strncmp(product, name, n) != 0)
        return false;
    // Past the name only blanks may follow, up to 16 characters or a terminator. "CDRW321040X"
    // padded with blanks matches, while "CDRW321040X2" does not, so a longer model name cannot
    // pick up another model's quirk.
    for (size_t i = n; i < 16 && product[i] != 0; ++i)
        if (product[i] != ' ')
            return false;
    return true;
}

}  // namespace

// The tests are independent of one another, so a drive can collect more than one quirk: a
// TDK-branded "CDRW321040X" gets both closeImmediate_ off and readyQuirk_ on. A drive that matches
// nothing keeps the default flags.
PhysicalDevice::PhysicalDevice(const DeviceInfo& info, ILogger* logger) : info_(info), logger_(logger)
{
    // Drive quirks, matched on the INQUIRY identification (SPC-4 6.6.2), whose
    // fields start at their first character and are padded with blanks.
    // Ricoh-made "CDRW321040X": closing a track with the immediate bit set
    // leaves the drive unable to report the end of the close.
    if (ProductIs(info_.product, "CDRW321040X"))
        closeImmediate_ = false;
    // Pioneer DVR-103, DVR-104 and DVR-K12D answer "not ready" for a long
    // time after a tray movement or a close; they get a slow start.
    if (ProductIs(info_.product, "DVD-RW  DVR-103") || ProductIs(info_.product, "DVD-RW  DVR-K12D") ||
        ProductIs(info_.product, "DVD-RW  DVR-104"))
        slowReady_ = true;
    // Panasonic UJDA drives and TDK-branded drives report ready before the
    // medium can be read.
    if (StartsWith(info_.product, "UJDA") || StartsWith(info_.vendor, "TDK"))
        readyQuirk_ = true;
}

// Zero and negative times return at once, so a caller may pass a computed remainder without
// checking it.
void PhysicalDevice::SleepMs(int ms)
{
    if (ms > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Without a logger of its own the device writes to the shared KLogger instance, so logging works
// even when the constructor was given null.
void PhysicalDevice::Log(int level, const KString& text)
{
    ILogger* logger = logger_ != nullptr ? logger_ : KLogger::Instance();
    logger->Log(level, text);
}

// Builds the common shape of a failure line, for example "PhysicalDevice(name)::SetRegionalCode
// failed : invalid region 9". The command argument is either a name from the command table or the
// name of the operation that failed.
void PhysicalDevice::LogFailure(const char* command, const KString& text, int level)
{
    Log(level, KString("PhysicalDevice(") + info_.DisplayName() + ")::" + command + " failed : " + text);
}

// The common path of the commands. The table row decides whether the buffer is used at all: for a
// row without data the transport gets null even if the caller passed a buffer. The timeoutMs
// argument counts only when the row holds kCallerTimeout; otherwise the row's own time-out wins
// and the argument is ignored.
bool PhysicalDevice::Run(MmcCommand command, const CommandBlock& block, CommandBuffer* buffer, uint32_t timeoutMs)
{
    const MmcCommandSpec& spec = GetCommandSpec(command);
    const uint32_t timeout = spec.timeoutMs == kCallerTimeout ? timeoutMs : spec.timeoutMs;
    CommandBuffer* data = spec.direction == DataDirection::None ? nullptr : buffer;
    // The count starts at the full length, so a transport that leaves it alone reports a complete
    // transfer, and one that knows of a short transfer lowers it. After success it is capped at
    // the length, because reply views are sized from it and must not reach past the buffer.
    if (data != nullptr)
        data->transferred = data->length;
    // 1 means data goes to the drive. 0 covers both reading and no data; the two are told apart by
    // the null buffer.
    const int direction = spec.direction == DataDirection::Out ? 1 : 0;
    if (Execute(block, timeout, data, direction)) {
        if (data != nullptr)
            data->transferred = std::min(data->transferred, data->length);
        return true;
    }
    // The sense data belongs to the command that just failed, so it has to be fetched before
    // another command is sent.
    const SenseCode sense(GetSenseData());
    // TEST UNIT READY answering NOT READY (SPC-4 6.37) is how a drive says it
    // is still busy (becoming ready, writing, closing): what every wait for
    // the drive polls through, not a failure.
    const bool busy = command == MmcCommand::TestUnitReady && sense.key == 0x02;
    LogFailure(spec.name, sense.ToText(), busy || IsProbeAnswer(sense) ? LogLevel::Hidden : LogLevel::Warning);
    return false;
}

// While at least one Probe is alive, an illegal request for an address out of range or for the
// wrong track mode is an expected answer to a trial read. Run still returns false for it; only the
// log level drops to Hidden. Other errors during a probe are logged as warnings as usual.
bool PhysicalDevice::IsProbeAnswer(const SenseCode& sense) const
{
    constexpr uint8_t kIllegalRequest = 0x05;
    constexpr uint8_t kLbaOutOfRange = 0x21;
    constexpr uint8_t kIllegalModeForTrack = 0x64;
    return probes_ > 0 && (sense.key & 0x0F) == kIllegalRequest &&
           (sense.asc == kLbaOutOfRange || sense.asc == kIllegalModeForTrack);
}

// Scope guard around trial commands. It counts instead of setting a flag, so probes can be nested
// and the quiet period ends with the last one. A device that is not a PhysicalDevice gives a null
// cast, and the guard then does nothing. The device must outlive the guard, since the destructor
// touches it again.
PhysicalDevice::Probe::Probe(MMDevice& device) : drive_(dynamic_cast<PhysicalDevice*>(&device))
{
    if (drive_ != nullptr)
        ++drive_->probes_;
}

PhysicalDevice::Probe::~Probe()
{
    if (drive_ != nullptr)
        --drive_->probes_;
}

// Accepts a buffer with a data pointer, or one of length 0 without a pointer. Anything else is
// logged under the command's name and refused before the drive sees a command. The sense data is
// not consulted, as no command has run.
bool PhysicalDevice::CheckBuffer(MmcCommand command, const CommandBuffer* buffer)
{
    if (buffer != nullptr && (buffer->data != nullptr || buffer->length == 0))
        return true;
    LogFailure(GetCommandSpec(command).name, "no data buffer");
    return false;
}

// The allocation or parameter-list length of most commands is a 16-bit field;
// a larger buffer is used up to 65535 bytes, so the field and the transfer
// always agree.
bool PhysicalDevice::RunWithAllocation16(MmcCommand command, CommandBlock& block, size_t at, CommandBuffer* buffer)
{
    if (!CheckBuffer(command, buffer))
        return false;
    // The view shares the caller's memory but has its own, possibly smaller, length: for a buffer
    // of 70000 bytes both the field and the transfer say 65535. The caller's length stays
    // unchanged, and the transferred count is copied back whether or not the command succeeded.
    CommandBuffer view(buffer->data, std::min<uint32_t>(buffer->length, 0xFFFF));
    block.Set16(at, static_cast<uint16_t>(view.length));
    const bool ok = Run(command, block, &view);
    buffer->transferred = view.transferred;
    return ok;
}

// A false result often just means that the drive is still busy, which Run logs at the Hidden
// level. The caller has to look at the sense data to tell busy from a real failure.
bool PhysicalDevice::TestUnitReady(uint32_t timeoutMs)
{
    CommandBlock b(GetCommandSpec(MmcCommand::TestUnitReady));
    return Run(MmcCommand::TestUnitReady, b, nullptr, timeoutMs);
}

bool PhysicalDevice::LoadMedium(bool eject)
{
    CommandBlock b(GetCommandSpec(MmcCommand::LoadMedium));
    b.bytes[4] = eject ? 2 : 3;  // LoEj with Start 0 ejects, with Start 1 loads
    return Run(MmcCommand::LoadMedium, b, nullptr);
}

bool PhysicalDevice::StartStopUnit(bool start)
{
    CommandBlock b(GetCommandSpec(MmcCommand::StartStopUnit));
    b.bytes[4] = start ? 1 : 0;
    return Run(MmcCommand::StartStopUnit, b, nullptr);
}

// With IMMED set the command returns before the blanking is finished, so success only means that
// it was started; the caller has to wait for the drive afterwards. Only the low three bits of the
// type go out, so type 1 gives 0x11 in byte 1.
bool PhysicalDevice::Blank(uint8_t blankingType)
{
    CommandBlock b(GetCommandSpec(MmcCommand::Blank));
    b.bytes[1] = static_cast<uint8_t>(0x10 | (blankingType & 0x07));  // IMMED, type (MMC-6 6.2)
    return Run(MmcCommand::Blank, b, nullptr);
}

bool PhysicalDevice::ModeSense10(uint8_t pageCode, bool defaultValues, CommandBuffer* buffer)
{
    CommandBlock b(GetCommandSpec(MmcCommand::ModeSense10));
    // The top two bits choose which values are reported: 00 the current ones, 10 the defaults.
    // Page 05h with defaults gives 0x85. The mask keeps a stray high bit in the page code from
    // changing that choice.
    b.bytes[2] = static_cast<uint8_t>((pageCode & 0x3F) | (defaultValues ? 0x80 : 0));
    return RunWithAllocation16(MmcCommand::ModeSense10, b, 7, buffer);
}

bool PhysicalDevice::ModeSelect10(CommandBuffer* buffer)
{
    CommandBlock b(GetCommandSpec(MmcCommand::ModeSelect10));
    b.bytes[1] = 0x10;  // PF: the pages follow the page format
    return RunWithAllocation16(MmcCommand::ModeSelect10, b, 7, buffer);
}

// Reads a mode page into image (mode parameter header of 8 bytes, then the
// page). Drives may put block descriptors between header and page (SPC-4
// 7.5.5); the page is moved right behind the header and the descriptor
// length set to 0, so the image can go back in a MODE SELECT as it is.
bool PhysicalDevice::ReadModePage(uint8_t pageCode, uint8_t* image, uint32_t imageSize, uint32_t* pageOffset)
{
    // The reply goes into a scratch buffer, and image is written only after the page has been
    // checked. A failed read therefore leaves an earlier stored image intact. The caller's image
    // must have room for the header and at least the two leading bytes of the page.
    std::vector<uint8_t> reply(imageSize, 0);
    CommandBuffer buffer(reply.data(), imageSize);
    if (!ModeSense10(pageCode, false, &buffer))
        return false;
    constexpr size_t kPage = ModeHeader::kSize;
    ReplyView view(reply.data(), buffer.transferred);
    // The page starts behind the header and any descriptors: with 8 descriptor bytes it is at 16.
    // The two bytes there must have arrived before the page code can be compared. The upper two
    // bits of the reply's byte are flags and are masked off, so pageCode must be passed without
    // them.
    const uint32_t at = kPage + view.Get16(ModeHeader::kBlockDescriptorLength);
    if (!view.Has(at, 2) || (view.Get8(at + ModeHeader::kPageCode) & 0x3F) != pageCode) {
        LogFailure("ModeSense10", "invalid page code");
        return false;
    }
    std::memset(image, 0, imageSize);
    std::memcpy(image, reply.data(), kPage);
    StoreBE16(image + ModeHeader::kBlockDescriptorLength, 0);
    // Descriptors use up part of the requested bytes. With a 64-byte image and 8 descriptor bytes,
    // a full reply holds 64 - 16 = 48 page bytes; the rest of the image stays zero from the
    // memset.
    const size_t pageBytes = std::min<size_t>(view.Size() - at, imageSize - kPage);
    std::memcpy(image + kPage, reply.data() + at, pageBytes);
    // The page length never claims bytes that did not come back, so a MODE
    // SELECT never sends made-up page bytes.
    uint8_t& pageLength = image[kPage + ModeHeader::kPageLength];
    // The page length does not count its own two leading bytes, hence the 2. In the 48-byte case
    // above, a drive claiming 50 is cut to 46. The check for two arrived bytes keeps the
    // subtraction from wrapping below zero.
    pageLength = static_cast<uint8_t>(std::min<size_t>(pageLength, pageBytes - 2));
    *pageOffset = kPage;
    return true;
}

// Sends a stored page image back. Without a page the drive reported there is
// nothing sound to send. The mode data length is reserved in MODE SELECT
// (SPC-4 7.5.5) and goes out as 0.
bool PhysicalDevice::WriteModePage(const char* operation, const char* failureText, uint8_t* image, uint32_t imageSize,
                                   bool stored)
{
    if (!stored) {
        LogFailure(operation, "no page read from the drive");
        return false;
    }
    StoreBE16(image + ModeHeader::kDataLength, 0);
    // Sends the header, the two leading page bytes and as many bytes as the page claims, but no
    // more than the image holds. A page length of 50 gives 50 + 8 + 2 = 60 bytes, so the zero fill
    // behind a shorter page is not sent.
    const uint32_t length =
            std::min<uint32_t>(image[ModeHeader::kSize + ModeHeader::kPageLength] + ModeHeader::kSize + 2u, imageSize);
    CommandBuffer buffer(image, length);
    if (ModeSelect10(&buffer))
        return true;
    // A refused MODE SELECT leaves two log lines: Run has already written the sense text, and this
    // one names the operation the caller asked for.
    LogFailure(operation, failureText);
    return false;
}

// Refreshes the stored page image and, if page is not null, copies the page out; null is the way
// to refresh the image alone. The caller's array must hold kWriteParamsPageSize bytes, of which
// those the drive did not deliver are zero. After a failed read an earlier image and its flag
// remain in force.
bool PhysicalDevice::GetWriteParams(uint8_t* page)
{
    uint32_t at = 0;
    if (!ReadModePage(WriteParametersPage::kCode, writeParams_, sizeof(writeParams_), &at)) {
        LogFailure("GetWriteParams", SenseCode(GetSenseData()).ToText());
        return false;
    }
    haveWriteParams_ = true;
    if (page != nullptr)
        std::memcpy(page, writeParams_ + at, kWriteParamsPageSize);
    return true;
}

// Needs an earlier successful GetWriteParams, since the page length and header come from the
// drive. The caller's bytes are merged into the stored image before it is sent, so the image keeps
// them even if the drive refuses the page, until the next successful read.
bool PhysicalDevice::SetWriteParams(const uint8_t* page)
{
    if (page == nullptr) {
        LogFailure("SetWriteParams", "no page");
        return false;
    }
    // Bytes 2-54 are the caller's; page code, page length and header stay as read.
    if (haveWriteParams_)
        std::memcpy(writeParams_ + ModeHeader::kSize + 2, page + 2, 53);
    return WriteModePage("SetWriteParams", "error writing 05 page", writeParams_, sizeof(writeParams_),
                         haveWriteParams_);
}

// Works like GetWriteParams, on page 01h with its own image and flag, so the two pages can be read
// and written independently.
bool PhysicalDevice::GetErrorRecoveryParams(uint8_t* page)
{
    uint32_t at = 0;
    if (!ReadModePage(0x01, errorRecovery_, sizeof(errorRecovery_), &at)) {
        LogFailure("GetErrorRecoveryParams", SenseCode(GetSenseData()).ToText());
        return false;
    }
    haveErrorRecovery_ = true;
    if (page != nullptr)
        std::memcpy(page, errorRecovery_ + at, kErrorRecoveryPageSize);
    return true;
}

bool PhysicalDevice::SetErrorRecoveryParams(const uint8_t* page)
{
    if (page == nullptr) {
        LogFailure("SetErrorRecoveryParams", "no page");
        return false;
    }
    // Bytes 2-10 are the caller's. The first two bytes of the argument are ignored, because the
    // page code and length have to stay as the drive reported them.
    if (haveErrorRecovery_)
        std::memcpy(errorRecovery_ + ModeHeader::kSize + 2, page + 2, 9);
    return WriteModePage("SetErrorRecoveryParams", "error writing 01 page", errorRecovery_, sizeof(errorRecovery_),
                         haveErrorRecovery_);
}

// With the immediate bit the drive answers before the close is done, and the caller must poll for
// its end. Drives with closeImmediate_ off hold the command until the close is complete, so the
// call itself can take long.
bool PhysicalDevice::CloseTrackSession(bool closeSession)
{
    CommandBlock b(GetCommandSpec(MmcCommand::CloseTrackSession));
    b.bytes[1] = closeImmediate_ ? 1 : 0;
    b.bytes[2] = closeSession ? 2 : 1;
    b.bytes[5] = closeSession ? 0 : 0xFF;
    return Run(MmcCommand::CloseTrackSession, b, nullptr);
}

// The immediate bit is always set here and closeImmediate_ is not consulted, so success means that
// the close has started. The function code is cut to its three-bit field; number is the track or
// session it applies to.
bool PhysicalDevice::CloseTrackDVD(uint8_t closeFunction, uint16_t number)
{
    CommandBlock b(GetCommandSpec(MmcCommand::CloseTrackDVD));
    b.bytes[1] = 1;
    b.bytes[2] = closeFunction & 0x07;
    b.Set16(4, number);
    return Run(MmcCommand::CloseTrackDVD, b, nullptr);
}

bool PhysicalDevice::RequestSense(uint8_t* sense)
{
    // Passing null to CheckBuffer is the way to log the "no data buffer" line and return false in
    // one step; the other methods with a fixed-size reply or parameter list do the same.
    if (sense == nullptr)
        return CheckBuffer(MmcCommand::RequestSense, nullptr);
    CommandBlock b(GetCommandSpec(MmcCommand::RequestSense));
    b.bytes[4] = kRequestSenseSize;
    CommandBuffer buffer(sense, kRequestSenseSize);
    return Run(MmcCommand::RequestSense, b, &buffer);
}

bool PhysicalDevice::ReadTOC(uint8_t format, CommandBuffer* buffer, uint8_t trackOrSession, bool msf, uint8_t control)
{
    CommandBlock b(GetCommandSpec(MmcCommand::ReadTOC));
    b.bytes[1] = msf ? 2 : 0;
    b.bytes[2] = format & 0x0F;
    b.bytes[6] = trackOrSession;
    b.bytes[9] = control;
    return RunWithAllocation16(MmcCommand::ReadTOC, b, 7, buffer);
}

// The caller's array must hold kDiscInformationSize bytes. They are converted in place after a
// successful read, so they must not be converted a second time, and after a failure they are not
// in host order.
bool PhysicalDevice::ReadDiscInformation(uint8_t* info)
{
    if (info == nullptr)
        return CheckBuffer(MmcCommand::ReadDiscInformation, nullptr);
    CommandBlock b(GetCommandSpec(MmcCommand::ReadDiscInformation));
    b.Set16(7, kDiscInformationSize);
    CommandBuffer buffer(info, kDiscInformationSize);
    if (!Run(MmcCommand::ReadDiscInformation, b, &buffer))
        return false;
    DiscInformation::FromWire(info);
    return true;
}

bool PhysicalDevice::ReadTrackInformation(uint32_t addressOrNumber, uint8_t* info, uint8_t addressType)
{
    if (info == nullptr)
        return CheckBuffer(MmcCommand::ReadTrackInformation, nullptr);
    // Clearing first means that fields a short reply does not reach read as 0 instead of whatever
    // the caller's memory held. The conversion below runs over the whole structure, so this has to
    // come before the command.
    std::memset(info, 0, kTrackInformationSize);
    CommandBlock b(GetCommandSpec(MmcCommand::ReadTrackInformation));
    b.bytes[1] = addressType & 0x03;
    b.Set32(2, addressOrNumber);
    b.Set16(7, kTrackInformationSize);
    CommandBuffer buffer(info, kTrackInformationSize);
    if (!Run(MmcCommand::ReadTrackInformation, b, &buffer))
        return false;
    TrackInformation::FromWire(info);
    return true;
}

// Each output pointer may be null, and the outputs are written only on success. The block length
// and type come from the current descriptor, even when the block count is taken from a formattable
// one.
bool PhysicalDevice::GetFormatCapacity(uint32_t* capacity, uint32_t* blockLength, uint8_t* descriptorType)
{
    constexpr uint32_t kSize = 268;
    uint8_t reply[kSize] = {};
    CommandBlock b(GetCommandSpec(MmcCommand::GetFormatCapacity));
    b.Set16(7, kSize);
    CommandBuffer buffer(reply, kSize);
    if (!Run(MmcCommand::GetFormatCapacity, b, &buffer))
        return false;
    const FormatCapacitiesReply list(ReplyView(reply, buffer.transferred));
    const uint8_t type = list.CurrentType();
    uint32_t blocks = list.CurrentBlocks();
    if (type == FormatCapacitiesReply::kFormatted) {
        // The full-format capacity (type 00h, or 26h of a DVD+RW) where one is offered.
        for (size_t i = 0; i < list.FormattableCount(); ++i) {
            const uint8_t formatType = list.FormatType(i);
            const uint32_t count = list.FormattableBlocks(i);
            // The first matching descriptor with a nonzero count wins. If none qualifies, the
            // current capacity read above stays; for media that are not formatted the list is not
            // searched at all.
            if ((formatType == 0x00 || formatType == 0x26) && count != 0) {
                blocks = count;
                break;
            }
        }
    }
    if (capacity != nullptr)
        *capacity = blocks;
    if (blockLength != nullptr)
        *blockLength = list.CurrentBlockLength();
    if (descriptorType != nullptr)
        *descriptorType = type;
    return true;
}

bool PhysicalDevice::ReadBufferCapacity(uint32_t* bufferLength, uint32_t* freeBytes)
{
    uint8_t reply[BufferCapacityReply::kSize] = {};
    CommandBlock b(GetCommandSpec(MmcCommand::ReadBufferCapacity));
    b.Set16(7, sizeof(reply));
    CommandBuffer buffer(reply, sizeof(reply));
    if (!Run(MmcCommand::ReadBufferCapacity, b, &buffer))
        return false;
    const BufferCapacityReply view(ReplyView(reply, buffer.transferred));
    if (bufferLength != nullptr)
        *bufferLength = view.BufferLength();
    if (freeBytes != nullptr)
        *freeBytes = view.FreeBytes();
    return true;
}

bool PhysicalDevice::FlushCache(uint32_t timeoutMs, bool immediate)
{
    CommandBlock b(GetCommandSpec(MmcCommand::FlushCache));
    b.bytes[1] = immediate ? 2 : 0;
    return Run(MmcCommand::FlushCache, b, nullptr, timeoutMs);
}

// The drive reports the address of the last block, not a count: a last address of 999 means 1000
// blocks.
bool PhysicalDevice::ReadCapacity(uint32_t* lastLba, uint32_t* blockLength)
{
    uint8_t reply[CapacityReply::kSize] = {};
    CommandBlock b(GetCommandSpec(MmcCommand::ReadCapacity));
    CommandBuffer buffer(reply, sizeof(reply));
    if (!Run(MmcCommand::ReadCapacity, b, &buffer))
        return false;
    const CapacityReply view(ReplyView(reply, buffer.transferred));
    if (lastLba != nullptr)
        *lastLba = view.LastLba();
    if (blockLength != nullptr)
        *blockLength = view.BlockLength();
    return true;
}

bool PhysicalDevice::ReserveTrack(uint32_t sizeOrAddress, bool byAddress)
{
    CommandBlock b(GetCommandSpec(MmcCommand::ReserveTrack));
    if (byAddress) {
        // The two forms use overlapping fields: the address goes into bytes 2-5, the size into
        // bytes 5-8. Only one of them may be set in a block.
        b.bytes[1] = 1;  // ARSV: reservation by start address (MMC-6 6.34)
        b.Set32(2, sizeOrAddress);
    } else {
        b.Set32(5, sizeOrAddress);
    }
    return Run(MmcCommand::ReserveTrack, b, nullptr);
}

// The count is in blocks while the buffer length is in bytes; the caller has to make the two
// agree, because nothing here knows the block size. The same holds for the writing commands.
bool PhysicalDevice::Read10(uint32_t lba, uint16_t count, CommandBuffer* buffer)
{
    if (!CheckBuffer(MmcCommand::Read10, buffer))
        return false;
    CommandBlock b(GetCommandSpec(MmcCommand::Read10));
    b.Set32(2, lba);
    b.Set16(7, count);
    return Run(MmcCommand::Read10, b, buffer);
}

bool PhysicalDevice::ReadCD(uint32_t lba, uint32_t count, uint8_t flags, uint8_t subChannel, CommandBuffer* buffer)
{
    if (!CheckBuffer(MmcCommand::ReadCD, buffer))
        return false;
    CommandBlock b(GetCommandSpec(MmcCommand::ReadCD));
    b.Set32(2, lba);
    b.Set16(7, static_cast<uint16_t>(count));
    b.bytes[9] = flags;
    b.bytes[10] = subChannel;
    return Run(MmcCommand::ReadCD, b, buffer);
}

bool PhysicalDevice::ReadSubChannel(uint8_t format, uint8_t track, CommandBuffer* buffer)
{
    CommandBlock b(GetCommandSpec(MmcCommand::ReadSubChannel));
    b.bytes[2] = 0x40;  // SubQ
    b.bytes[3] = format;
    b.bytes[6] = track;
    return RunWithAllocation16(MmcCommand::ReadSubChannel, b, 7, buffer);
}

bool PhysicalDevice::SendOPC()
{
    CommandBlock b(GetCommandSpec(MmcCommand::SendOPC));
    b.bytes[1] = 1;  // DoOpc
    return Run(MmcCommand::SendOPC, b, nullptr);
}

bool PhysicalDevice::ReadDVDStructure(uint8_t mediaType, uint8_t layer, uint8_t format, CommandBuffer* buffer)
{
    CommandBlock b(GetCommandSpec(MmcCommand::ReadDVDStructure));
    b.bytes[1] = mediaType;
    b.bytes[6] = layer;
    b.bytes[7] = format;
    return RunWithAllocation16(MmcCommand::ReadDVDStructure, b, 8, buffer);
}

// The buffer is sent to the drive here, so the 16-bit field is a parameter list length. It sits at
// byte 8 of this 12-byte block, not at byte 7 as in the 10-byte ones.
bool PhysicalDevice::SendDVDStructure(uint8_t format, CommandBuffer* buffer)
{
    CommandBlock b(GetCommandSpec(MmcCommand::SendDVDStructure));
    b.bytes[7] = format;
    return RunWithAllocation16(MmcCommand::SendDVDStructure, b, 8, buffer);
}

bool PhysicalDevice::GetPerformance(uint8_t dataType, uint8_t type, CommandBuffer* buffer)
{
    if (!CheckBuffer(MmcCommand::GetPerformance, buffer))
        return false;
    CommandBlock b(GetCommandSpec(MmcCommand::GetPerformance));
    b.bytes[1] = dataType;
    // The field counts descriptors, not bytes: after an 8-byte header each takes 16 bytes. A
    // buffer of 100 bytes gives 92 / 16 = 5. A buffer shorter than the header asks for 0, which
    // also keeps the unsigned subtraction from wrapping to a huge number.
    const uint32_t descriptors = buffer->length < 8 ? 0 : std::min<uint32_t>((buffer->length - 8) / 16, 0xFFFF);
    b.Set16(8, static_cast<uint16_t>(descriptors));
    b.bytes[10] = type;
    return Run(MmcCommand::GetPerformance, b, buffer);
}

bool PhysicalDevice::GetConfiguration(uint8_t requestType, uint16_t startingFeature, CommandBuffer* buffer)
{
    CommandBlock b(GetCommandSpec(MmcCommand::GetConfiguration));
    b.bytes[1] = requestType & 0x03;
    b.Set16(2, startingFeature);
    return RunWithAllocation16(MmcCommand::GetConfiguration, b, 7, buffer);
}

bool PhysicalDevice::Inquiry(uint8_t* data)
{
    if (data == nullptr)
        return CheckBuffer(MmcCommand::Inquiry, nullptr);
    CommandBlock b(GetCommandSpec(MmcCommand::Inquiry));
    b.Set16(3, kInquirySize);
    CommandBuffer buffer(data, kInquirySize);
    return Run(MmcCommand::Inquiry, b, &buffer);
}

bool PhysicalDevice::LockMedium(bool lock)
{
    CommandBlock b(GetCommandSpec(MmcCommand::LockMedium));
    b.bytes[4] = lock ? 1 : 0;
    return Run(MmcCommand::LockMedium, b, nullptr);
}

bool PhysicalDevice::Write10(uint32_t lba, uint16_t count, CommandBuffer* buffer)
{
    if (!CheckBuffer(MmcCommand::Write10, buffer))
        return false;
    CommandBlock b(GetCommandSpec(MmcCommand::Write10));
    b.Set32(2, lba);
    b.Set16(7, count);
    return Run(MmcCommand::Write10, b, buffer);
}

bool PhysicalDevice::Write12(uint32_t lba, uint32_t count, CommandBuffer* buffer, bool streaming, bool secondFlag)
{
    if (!CheckBuffer(MmcCommand::Write12, buffer))
        return false;
    CommandBlock b(GetCommandSpec(MmcCommand::Write12));
    b.Set32(2, lba);
    b.Set32(6, count);  // transfer length, bytes 6-9 (MMC-6 6.48)
    // The flags are independent bits, so both together give 0xC0.
    b.bytes[10] = static_cast<uint8_t>((streaming ? 0x80 : 0) | (secondFlag ? 0x40 : 0));
    return Run(MmcCommand::Write12, b, buffer);
}

bool PhysicalDevice::SendCueSheet(const CueSheet& sheet)
{
    CommandBlock b(GetCommandSpec(MmcCommand::SendCueSheet));
    const uint32_t size = static_cast<uint32_t>(sheet.GetDataSize());
    b.Set24(6, size);  // cue sheet size (MMC-6 6.38)
    // The transport only reads the data of a command that sends.
    CommandBuffer buffer(const_cast<uint8_t*>(sheet.GetData()), size);
    return Run(MmcCommand::SendCueSheet, b, &buffer);
}

// The result is dropped because the method returns nothing; a failure still shows up in the log
// through Run.
void PhysicalDevice::Rewind()
{
    CommandBlock b(GetCommandSpec(MmcCommand::Rewind));
    Run(MmcCommand::Rewind, b, nullptr);
}

bool PhysicalDevice::FormatUnit(const uint8_t* parameterList)
{
    if (parameterList == nullptr)
        return CheckBuffer(MmcCommand::FormatUnit, nullptr);
    // The conversion to wire order works in place, so it is done on a copy. The caller's list
    // stays in host order and can be used for another call.
    uint8_t list[kFormatUnitListSize];
    std::memcpy(list, parameterList, sizeof(list));
    FormatUnitList::ToWire(list);
    CommandBlock b(GetCommandSpec(MmcCommand::FormatUnit));
    b.bytes[1] = 0x11;  // FmtData, format code 1
    CommandBuffer buffer(list, sizeof(list));
    return Run(MmcCommand::FormatUnit, b, &buffer);
}

bool PhysicalDevice::ReportKey(uint8_t keyFormat, CommandBuffer* buffer)
{
    CommandBlock b(GetCommandSpec(MmcCommand::ReportKey));
    b.bytes[10] = keyFormat & 0x3F;  // AGID 0
    return RunWithAllocation16(MmcCommand::ReportKey, b, 8, buffer);
}

// Takes exactly 28 bytes and sends them as they are. Unlike FormatUnit it converts nothing, so the
// descriptor's multi-byte fields must already be big-endian.
bool PhysicalDevice::SetStreaming(const uint8_t* descriptor)
{
    if (descriptor == nullptr)
        return CheckBuffer(MmcCommand::SetStreaming, nullptr);
    uint8_t data[28];
    std::memcpy(data, descriptor, sizeof(data));
    CommandBlock b(GetCommandSpec(MmcCommand::SetStreaming));
    b.Set16(9, sizeof(data));
    CommandBuffer buffer(data, sizeof(data));
    return Run(MmcCommand::SetStreaming, b, &buffer);
}

bool PhysicalDevice::SetCDSpeed(uint32_t readSpeed, uint32_t writeSpeed)
{
    // 0 asks for the maximum (FFFFh); larger values than the field holds too.
    auto field = [](uint32_t speed) { return speed == 0 || speed > 0xFFFF ? uint16_t(0xFFFF) : uint16_t(speed); };
    CommandBlock b(GetCommandSpec(MmcCommand::SetCDSpeed));
    // Each speed is mapped on its own: 0 and 70000 both become 65535, while 1764 goes out
    // unchanged.
    b.Set16(2, field(readSpeed));
    b.Set16(4, field(writeSpeed));
    return Run(MmcCommand::SetCDSpeed, b, nullptr);
}

// Polled mode makes the drive answer at once with its present state instead of waiting for an
// event. The classRequest byte is a bit mask of the event classes asked for.
bool PhysicalDevice::GetEventStatusNotification(uint8_t classRequest, CommandBuffer* buffer)
{
    CommandBlock b(GetCommandSpec(MmcCommand::GetEventStatusNotification));
    b.bytes[1] = 1;  // Polled
    b.bytes[4] = classRequest;
    return RunWithAllocation16(MmcCommand::GetEventStatusNotification, b, 7, buffer);
}

bool PhysicalDevice::SetRegionalCode(int region)
{
    // A region change is permanent and counted by the drive: only the
    // regions 1-8 a preferred-region mask can name are sent (MMC-6 6.39.2.6).
    if (region < 1 || region > 8) {
        LogFailure("SetRegionalCode", KString::FromFormat("invalid region %d", region));
        return false;
    }
    uint8_t data[8] = {};
    // The length does not count its own two bytes, so 6 stands for the 8 bytes sent.
    data[1] = 6;  // data length
    // The mask is inverted: a cleared bit marks the chosen region. Region 1 gives 0xFE, region 2
    // gives 0xFD and region 8 gives 0x7F. The range check above guarantees that exactly one bit of
    // the byte is clear.
    data[4] = static_cast<uint8_t>(~(1u << (region - 1)));
    CommandBlock b(GetCommandSpec(MmcCommand::SetRegionalCode));
    b.Set16(8, sizeof(data));
    b.bytes[10] = 6;  // key format: set RPC state, AGID 0
    CommandBuffer buffer(data, sizeof(data));
    return Run(MmcCommand::SetRegionalCode, b, &buffer);
}

// The library never dismounts a volume by force and the system has no
// medium-removed notice to send: both ends of exclusive use succeed here, and
// a transport adds its own locking.
int PhysicalDevice::PrepareExclusiveUse() { return 0; }

int PhysicalDevice::EndExclusiveUse(bool) { return 0; }

}  // namespace DrvLib
