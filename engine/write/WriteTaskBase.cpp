/*
 * Carries one write task from the medium check to its result code, moving sectors from the cacher
 * to the recorder. Run prepares, starts the cacher, calls Burn and then the finishing hooks. Burn
 * takes a block, WritePacket checks the address limit, WriteWithRetries sends the data and deals
 * with refusals, and the block goes back to the cacher. Failures are mostly kept in errorCode_,
 * while false just ends the current step. Error codes come from the sense of the last command, so
 * it has to be read before another command is sent.
 */
#include "engine/write/WriteTaskBase.h"

#include <chrono>
#include <cstdarg>
#include <cstring>
#include <exception>
#include <thread>

#include "devices/image/ImageDeviceBase.h"
#include "devices/media/WriteParameters.h"
#include "devices/recorder/DeviceRecords.h"
#include "devices/recorder/MMDevice.h"
#include "engine/jobs/TaskListProgress.h"
#include "engine/write/MediumCheck.h"
#include "events/sink/CallBacks.h"
#include "foundation/ILogger.h"
#include "foundation/KException.h"
#include "foundation/ResultCode.h"

namespace Projects {

namespace {

// Media written in fixed 32-sector packets: a short last block is padded.
bool NeedsFullPackets(MediumType medium)
{
    return medium == MediumType::kDVDRWRestricted || medium == MediumType::kDVDRW || medium == MediumType::kBDR ||
           medium == MediumType::kBDRE;
}

// The progress indication of fixed-format sense data (SPC-4 4.5.2.4.3) as a
// fraction; false when the sense-key specific field is not valid (SKSV, byte
// 15 bit 7 clear), so bytes 16 and 17 hold no progress.
bool ProgressIndication(const std::uint8_t* sense, float* fraction)
{
    // When false is returned the fraction is left as it was. Bytes 80h and 00h give 32768 / 65535,
    // about half done.
    if ((sense[15] & 0x80) == 0)
        return false;
    *fraction = static_cast<float>(sense[16] * 256 + sense[17]) / 65535.0f;
    return true;
}

}  // namespace

WriteTaskBase::WriteTaskBase(ICacher* cacher, const WriteParams& params, CallBacks* sink)
    : cacher_(cacher), params_(params), sink_(sink), logger_(sink != nullptr ? sink->GetLogger() : nullptr),
      generator_(CreateDefaultProgressGen())
{
}

WriteTaskBase::~WriteTaskBase() = default;

std::uint64_t WriteTaskBase::GetSize() { return cacher_ ? cacher_->GetTotalSize() : 0; }

void WriteTaskBase::SetProgressGenerator(ProgressGenerator* generator)
{
    // The task owns its generator, and resetting to the pointer already held would delete it and
    // leave the task with a dangling one.
    if (generator != generator_.get())
        generator_.reset(generator);
}

int WriteTaskBase::Run(DrvLib::MMDevice* device)
{
    if (sink_ != nullptr) {
        const KString text = sink_->GetTextString(607);
        if (!text.IsEmpty())
            sink_->QueueInfoText(text, 0);
    }
    device_ = device;
    medium_ = device->GetMediumType();
    if (medium_ == MediumType::kUnknown) {
        const int code = UnknownMediumCode(*device);
        failedRecorder_ = device->GetName();
        return code;
    }

    int result = 0;
    // Separates the sources of a KException: one thrown while preparing is blamed on the recorder,
    // one thrown later, such as for a cacher that does not start, only becomes the result.
    bool preparing = true;
    try {
        Prepare();
        preparing = false;
        // Asked only after Prepare, which settles the speed and start address that a share can
        // depend on.
        if (progress_ != nullptr)
            progress_->SetClosingShare(ClosingShare());
        imageRecorder_ = dynamic_cast<DrvLib::ImageDeviceBase*>(device) != nullptr;
        if (cacher_ && imageRecorder_)
            cacher_->SetBlockSlots(kImageBlockSlots);
        if (cacher_ && !cacher_->Start(cacheStart_)) {
            Log(KString("The data cacher could not be started"));
            throw KException(Result::GeneralError);
        }
        started_.store(true);
        // Burn answers true even after a failed packet or an abort, so Finish and Done still run
        // and can flush a partial write; they must look at errorCode_ before closing anything.
        if (Burn()) {
            Finish();
            Done();
        }
        result = errorCode_;
    } catch (const KException& e) {
        result = e.GetCode();
        // Readying the recorder is all that Prepare does.
        if (preparing)
            FailAtRecorder(result);
    } catch (const std::exception& e) {
        LogFormat(LogLevel::Error, "Exception occured while burning: %s", e.what());
        result = Result::GeneralError;
    } catch (...) {
        Log(KString("Unhandled exception"), LogLevel::Error);
        result = Result::GeneralError;
    }
    // Reached on success and after each kind of exception, so a started cacher is stopped on all
    // of these paths.
    if (cacher_)
        cacher_->Stop();
    if (progress_ != nullptr)
        progress_->NextPhase();
    return result;
}

bool WriteTaskBase::Burn()
{
    Log(KString("WriteTaskBase::Burn(ICacher)"), LogLevel::Hidden);
    current_ = writeStart_;
    std::uint64_t written = 0;
    WaitForCache();
    reportsLeft_ = 0;
    CacheBlock block = cacher_->GetBlock();
    BeginBurn(block);

    for (;;) {
        // Also entered after each written packet, since the block is emptied then: this is where
        // abort, cacher errors, progress and throttling get their turn between packets.
        if (block.count == 0) {
            // Wait for the next block. The finished flag is read before the
            // block: once the cacher has finished, GetBlock hands out what is
            // left, so nothing committed before the end can be missed.
            if (CheckAbort() || cacher_->HasError())
                break;
            ReportProgress(written);
            Throttle();
            const bool finished = cacher_->IsFinished();
            block = cacher_->GetBlock();
            if (block.count != 0)
                continue;
            if (finished)
                break;
            // Commit, the cacher's end and an abort end the wait at once.
            if (!cacher_->WaitForBlock(kPollMs))
                SleepMs(kPollMs);
            continue;
        }

        CacheBlock packet = block;
        std::unique_ptr<std::uint8_t[]> padded;
        // A block of 20 sectors goes out as 32, the last 12 zero from the value-initialised array.
        // The padding goes into the copy named packet; block still describes the cacher's own
        // memory, which is what ReleaseBlock gets back. Sectors of another size are sent unpadded.
        if (block.count < kPacketSectors && block.sectorSize == 2048 && NeedsFullPackets(medium_)) {
            padded.reset(new std::uint8_t[kPacketSectors * 2048]());
            std::memcpy(padded.get(), block.data, static_cast<std::size_t>(block.count) * 2048);
            packet.data = padded.get();
            packet.count = kPacketSectors;
        }
        std::uint32_t count = packet.count;
        if (logger_ != nullptr)
            logger_->LogFormat(LogLevel::Hidden, "WritePacket (nSize=%d)", static_cast<int>(count));
        if (!WritePacket(packet, count)) {
            EndBurnLog();
            return true;
        }
        // Only the sectors that came from the cacher are released.
        const std::uint32_t released = padded ? block.count : count;
        // Padding is left out of written, so that progress can be compared with the cacher's total
        // size.
        written += static_cast<std::uint64_t>(block.sectorSize) * released;
        block.count = released;
        cacher_->ReleaseBlock(block);
        block = CacheBlock();
    }

    EndBurnLog();
    if (cacher_->HasError())
        errorCode_ = cacher_->GetErrorCode();
    return true;
}

int WriteTaskBase::RefusedFlush()
{
    // A recorder without SYNCHRONIZE CACHE (the image recorders, which write
    // straight to their file) has nothing left in a cache.
    if (LacksLastCommand())
        return 0;
    const SenseCode sense = LastSense();
    Log(KString("Error flushing the recorder's cache: ") + sense.ToText(), LogLevel::Error);
    const int code = DrvLib::RefusalCode(sense);
    FailAtRecorder(code);
    return code;
}

void WriteTaskBase::EndBurnLog() { Log(KString("WriteTaskBase::Burn() completed"), LogLevel::Hidden); }

bool WriteTaskBase::WritePacket(CacheBlock& block, std::uint32_t& count)
{
    sectorsOffered_ += block.count;
    // Summed in 64 bits so that an address near the 32-bit end cannot wrap past the check. With a
    // limit of 1032, 32 sectors at LBA 1000 just fit, since end is 1032; at LBA 1001 they are
    // refused.
    const std::uint64_t end = static_cast<std::uint32_t>(current_) + static_cast<std::uint64_t>(count);
    if (end > params_.lbaLimit) {
        // The data does not fit below the limit: stop rather than cut it off
        // and report success.
        LogFormat("Packet at LBA %d of %u sectors would end past the LBA limit %u", current_, count, params_.lbaLimit);
        errorCode_ = Result::VolumeOverflow;
        ClearDriveBuffer();
        return false;
    }
    if (!WriteWithRetries(block.data, count, block.sectorSize))
        return false;
    // Moved on only after success, so retries and the failure log still refer to the first sector
    // of the packet.
    current_ += static_cast<std::int32_t>(count);
    return true;
}

bool WriteTaskBase::SendWrite(std::uint32_t lba, std::uint32_t count, std::uint8_t* data, std::uint32_t bytes)
{
    DrvLib::CommandBuffer buffer(data, bytes);
    return device_->Write10(lba, static_cast<std::uint16_t>(count), &buffer);
}

// Answers false in every case so that callers can return it directly. The sense is logged before
// anything else can replace it.
bool WriteTaskBase::FailPacket(int code)
{
    Log(KString::FromFormat("Packet at LBA %d not written: ", static_cast<int>(current_)) + LastSense().ToText());
    FailAtRecorder(code);
    ClearDriveBuffer();
    return false;
}

// Resends one packet until it is accepted, the user aborts or a limit is hit. Each kind of refusal
// has its own counter, and none is reset between attempts, so a packet that alternates between
// busy and unclear still comes to an end. An errorAttempts of 3 means two resends after unrepaired
// errors, the third refusal being final.
bool WriteTaskBase::WriteWithRetries(std::uint8_t* data, std::uint32_t count, std::uint32_t sectorSize,
                                     int errorAttempts)
{
    int busy = 0;
    std::int64_t busySince = 0;
    int unclear = 0;
    int refused = 0;
    int handled = 0;
    for (;;) {
        if (CheckAbort())
            return false;
        if (SendWrite(static_cast<std::uint32_t>(current_), count, data, sectorSize * count))
            return true;
        const SenseCode sense = LastSense();
        switch (DrvLib::ClassifyWriteRefusal(device_->GetStatus(), sense)) {
        case DrvLib::WriteRefusal::Busy: {
            const std::int64_t now = NowMs();
            // The clock starts at the first busy answer, not at the first attempt. Either the
            // number of busy answers or the time since the first one ends the packet, and both are
            // tested before the pause.
            if (busy++ == 0)
                busySince = now;
            if (busy >= kBusyAttempts || now - busySince >= kBusyLimitMs)
                return FailPacket(Result::DeviceBusy);
            SleepMs(kBusyPauseMs);
            continue;
        }
        case DrvLib::WriteRefusal::Unclear:
            if (++unclear >= kUnclearAttempts)
                return FailPacket(DrvLib::RefusalCode(sense));
            SleepMs(kUnclearPauseMs);
            continue;
        case DrvLib::WriteRefusal::Other:
            break;
        }
        // A handler that keeps asking for retries (a drive that refuses the
        // packet after every repair) falls back to counted attempts.
        const bool retry = handled < kHandledRetries ? OnWriteError(sense) : WriteTaskBase::OnWriteError(sense);
        // A repaired packet does not count towards refused. After kHandledRetries the base
        // OnWriteError answers false, so each further refusal of this kind does count.
        if (retry) {
            ++handled;
            continue;
        }
        // The recorder's own condition tells the host more than the general
        // write error, which stands where the sense names none.
        if (++refused >= errorAttempts)
            return FailPacket(DrvLib::RefusalCode(sense));
    }
}

bool WriteTaskBase::OnWriteError(const SenseCode& sense)
{
    const KString text = sense.ToText();
    // The set holds the texts already logged, so a condition that comes back on packet after
    // packet is logged once. The false below means that nothing was repaired.
    if (toldWriteErrors_.insert(text).second)
        Log(KString("Write error occured: ") + text);
    return false;
}

void WriteTaskBase::WaitForCache()
{
    // Data too small to reach the fill mark would wait forever, so the cacher's end also stops the
    // loop. After an abort the function just returns; the next CheckAbort in Burn or
    // WriteWithRetries records it.
    while (cacher_->GetFillRatio() < kStartFill && !cacher_->IsFinished()) {
        if (aborted_.load())
            return;
        ReportProgress(0);
        if (!cacher_->WaitForFill(kStartFill, kPollMs))
            SleepMs(kPollMs);
    }
}

void WriteTaskBase::ReportProgress(std::uint64_t bytesWritten)
{
    if (medium_ != MediumType::kDVDRAM) {
        // Starting from 0, an interval of 14 queries on calls 1, 15, 29 and so on. The locals keep
        // a failed query from disturbing the last known values in the members.
        if (reportsLeft_ <= 0) {
            std::uint32_t length = driveBufferLength_;
            std::uint32_t freeBytes = driveBufferFree_;
            if (device_->ReadBufferCapacity(&length, &freeBytes)) {
                driveBufferLength_ = length;
                driveBufferFree_ = freeBytes;
            }
            reportsLeft_ = pollInterval_;
        }
        --reportsLeft_;
    }
    const std::uint64_t size = GetSize();
    const std::uint64_t counted = CountedBytes(bytesWritten);
    const float progress = size == 0 ? 0.0f : static_cast<float>(static_cast<double>(counted) / size);
    if (progress_ != nullptr)
        progress_->Report(progress, DriveFill(), cacher_ ? cacher_->GetFillRatio() : 0.0f, static_cast<double>(counted),
                          static_cast<double>(size), this);
}

std::uint64_t WriteTaskBase::CountedBytes(std::uint64_t bytesWritten)
{
    // Lead-in bytes are left out: with a lead-in of 1000, 400 bytes written count as 0 and 1500 as
    // 500. The comparison keeps the unsigned difference from wrapping.
    const std::uint64_t leadIn = cacher_ ? cacher_->GetLeadInBytes() : 0;
    return (bytesWritten > leadIn ? bytesWritten - leadIn : 0) + RecorderMadeBytes();
}

float WriteTaskBase::DriveFill() const
{
    // Free space above the length would wrap the unsigned difference. A length of 1000 with 250
    // free gives 0.75, the mark Throttle uses.
    if (driveBufferLength_ == 0 || driveBufferFree_ > driveBufferLength_)
        return 0.0f;
    return static_cast<float>(driveBufferLength_ - driveBufferFree_) / static_cast<float>(driveBufferLength_);
}

void WriteTaskBase::Throttle()
{
    // An image file has no drive buffer to keep filled (the image recorder
    // reports a full one): neither side is held back.
    if (cacher_->IsFinished() || imageRecorder_)
        return;
    const float driveFill = DriveFill();
    // With the drive buffer at least three quarters full the writer can afford to pause, and
    // pauses longer the emptier the cache is: 20 ms below 0.4, none from 0.9 up. Under that mark
    // the writer goes on at once; a fill of 0.5 hands the cacher 50, an unknown one 100.
    if (driveBufferLength_ != 0 && driveFill >= 0.75f) {
        const float cacheFill = cacher_->GetFillRatio();
        if (cacheFill < 0.4f)
            SleepMs(20);
        else if (cacheFill < 0.7f)
            SleepMs(15);
        else if (cacheFill < 0.9f)
            SleepMs(10);
        cacher_->SetSleep(10);
        return;
    }
    cacher_->SetSleep(static_cast<std::int32_t>((1.0f - driveFill) * 100.0f));
}

void WriteTaskBase::ReportClosing(float driveFraction)
{
    const float fraction = generator_->Next(driveFraction);
    if (progress_ != nullptr)
        progress_->Report(fraction, 0.0f, 0.0f, 0.0, 0.0, this);
}

void WriteTaskBase::WaitForCompletion()
{
    // One deadline covers both loops, so the second has only the time the first left over.
    const std::int64_t deadline = NowMs() + kCompletionLimitMs;
    bool timedOut = false;
    // Between two polls: false when the wait ends (aborted, or past the deadline).
    auto pause = [&] {
        if (aborted_.load())
            return false;
        if (NowMs() >= deadline) {
            timedOut = true;
            return false;
        }
        SleepMs(500);
        return true;
    };
    float fraction = 0.0f;
    while (!device_->TestUnitReady(10)) {
        std::uint8_t sense[DrvLib::kRequestSenseSize] = {};
        if (device_->RequestSense(sense) && ProgressIndication(sense, &fraction))
            ReportClosing(fraction);
        if (!pause())
            break;
    }
    std::uint8_t info[DrvLib::kDiscInformationSize];
    // Readiness alone is not taken as the end: disc information has to be readable too. Progress
    // here comes from the sense of the refused command itself, with no separate request.
    while (!timedOut && !device_->ReadDiscInformation(info)) {
        if (ProgressIndication(device_->GetSenseData(), &fraction))
            ReportClosing(fraction);
        if (!pause())
            break;
    }
    if (timedOut) {
        Log(KString("The recorder did not finish in time"));
        FailAtRecorder(Result::NotReady);
    }
}

void WriteTaskBase::ResolveStartAddress()
{
    std::int32_t address = params_.startAddress;
    if (address == WriteParams::kNextWritableAddress) {
        std::uint32_t next = 0;
        const int result = DrvLib::GetNextWritableAddress(*device_, &next, logger_);
        if (result != 0)
            throw KException(result);
        address = static_cast<std::int32_t>(next);
    }
    // Two starts, equal here: Burn addresses packets from writeStart_, Run starts the cacher at
    // cacheStart_.
    writeStart_ = address;
    cacheStart_ = address;
    LogFormat("Start address is LBA %d", address);
}

void WriteTaskBase::SetWriteSpeed()
{
    if (!device_->SetWriteSpeed(Speed(params_.writeSpeed))) {
        Log(KString("Error setting write speed: device reported error ") + LastSense().ToText(), LogLevel::Error);
        ThrowSense(nullptr);
    }
    std::uint32_t speed = params_.writeSpeed;
    if (!device_->GetCurrentWriteSpeed(&speed)) {
        Log(KString("Error getting write speed: device reported error ") + LastSense().ToText(), LogLevel::Error);
        ThrowSense(nullptr);
    }
    params_.writeSpeed = speed;
    Log(KString("Selected write speed: ") + SpeedText(params_.writeSpeed, true));
}

void WriteTaskBase::Abort()
{
    // The flag is set before the wake-up, so that a woken loop finds it set.
    aborted_.store(true);
    // A loop waiting for data sees the abort at once.
    if (cacher_)
        cacher_->Wake();
}

bool WriteTaskBase::CheckAbort()
{
    if (!aborted_.load())
        return false;
    ClearDriveBuffer();
    errorCode_ = Result::AbortedByUser;
    return true;
}

void WriteTaskBase::FailAtRecorder(int code)
{
    // The first failure is kept, since later refusals may only follow from it. A code of 0 marks
    // nothing.
    if (errorCode_ != 0 || code == 0)
        return;
    errorCode_ = code;
    failedRecorder_ = device_->GetName();
}

void WriteTaskBase::FailClosing(const char* what)
{
    const SenseCode sense = LastSense();
    Log(KString(what) + sense.ToText());
    FailAtRecorder(DrvLib::RefusalCode(sense));
}

void WriteTaskBase::ClearDriveBuffer()
{
    driveBufferLength_ = 0;
    driveBufferFree_ = 0;
}

bool WriteTaskBase::SetWholeDiscWriteParams(const WholeDiscWriteMode& mode, bool testWrite, bool underrunProtection,
                                            bool* testKept)
{
    LogBlock({KString("Setting write parameters:"), KString::FromFormat("TestWrite = %d", testWrite ? 1 : 0),
              KString::FromFormat("Underrun Protection = %d", underrunProtection ? 1 : 0),
              KString::FromFormat("Multisession = %d", mode.multisession ? 1 : 0),
              KString::FromFormat("Session Format = %d", mode.sessionFormat)});
    DrvLib::WriteParametersPage page;
    if (!device_->GetWriteParams(page.raw)) {
        const SenseCode sense = LastSense();
        LogFormat(LogLevel::Error, "Error reading mode page 05: %d/%d/%d", sense.key, sense.asc, sense.ascq);
        return false;
    }
    std::uint64_t capabilities = 0;
    // Without an answer about capabilities, underrun protection counts as missing and is not
    // requested, even if the caller wants it.
    if (!device_->GetCapabilities(&capabilities, ~0ull))
        capabilities = 0;
    page.SetWriteMode(underrunProtection && (capabilities & DrvLib::Capability::kUnderrunProtection), false, testWrite,
                      mode.writeType);
    page.SetTrackMode(mode.multisession && !testWrite ? 3 : 0, false, false, 4);
    page.SetDataBlockType(mode.dataBlockType);
    page.SetSessionFormat(mode.sessionFormat);
    page.SetPacketSize(0);
    page.SetAudioPauseLength(mode.audioPause);
    if (!device_->SetWriteParams(page.raw)) {
        const SenseCode sense = LastSense();
        LogFormat(LogLevel::Error, "Error setting mode page 05: %d/%d/%d", sense.key, sense.asc, sense.ascq);
        return false;
    }
    // A failed read-back stores false here, yet the function still answers true: the parameters
    // were accepted, only the test-write bit is unconfirmed. On the early returns testKept is not
    // touched.
    if (testKept != nullptr)
        *testKept = device_->GetWriteParams(page.raw) && page.TestWrite();
    return true;
}

SenseCode WriteTaskBase::LastSense() const { return SenseCode(device_->GetSenseData()); }

// Additional sense code 20h is SCSI's invalid command operation code: the device does not know the
// command.
bool WriteTaskBase::LacksLastCommand() const { return LastSense().asc == 0x20; }

void WriteTaskBase::ThrowSense(const char* what) const
{
    if (what != nullptr)
        Log(KString(what) + LastSense().ToText(), LogLevel::Error);
    throw KException(DrvLib::LastSenseResult(*device_));
}

void WriteTaskBase::SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

std::int64_t WriteTaskBase::NowMs()
{
    // The steady clock keeps deadlines right when the system time is changed.
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
}

KString WriteTaskBase::SpeedText(std::uint32_t speed, bool spaced)
{
    // A recorder without a speed of its own (an image file) answers FFFFFFFFh:
    // it writes as fast as it can.
    return speed == 0xFFFFFFFF ? KString("maximum speed")
                               : KString::FromFormat(spaced ? "%d KB/s" : "%dKB/s", static_cast<int>(speed));
}

void WriteTaskBase::Log(const KString& text, int level) const
{
    if (logger_ != nullptr)
        logger_->Log(level, text);
}

void WriteTaskBase::LogFormat(const char* format, ...) const
{
    if (logger_ == nullptr)
        return;
    va_list args;
    va_start(args, format);
    logger_->LogFormatV(LogLevel::Normal, format, args);
    va_end(args);
}

void WriteTaskBase::LogFormat(int level, const char* format, ...) const
{
    if (logger_ == nullptr)
        return;
    va_list args;
    va_start(args, format);
    logger_->LogFormatV(level, format, args);
    va_end(args);
}

void WriteTaskBase::LogBlock(const std::vector<KString>& lines) const
{
    if (logger_ == nullptr || lines.empty())
        return;
    logger_->BeginBlock(LogLevel::Normal, lines.front());
    for (std::size_t i = 1; i < lines.size(); ++i)
        logger_->Log(LogLevel::Normal, lines[i]);
    logger_->EndBlock(LogLevel::Normal);
}

}  // namespace Projects
