// WriteTaskBase: the common base of every task that writes prepared data to a
// recorder. It owns the data cacher whose reader thread fills a ring of 64 KB
// blocks from the burn items, and runs the packet loop on the job thread:
// it waits until the cache is 90 % full, sends each block as one write
// command, retries busy and failing writes within limits, keeps the drive's
// buffer from running empty by throttling either side, and reports progress
// through the task list's tracker. Subclasses prepare the recorder, change
// the packet form where it differs, and close track, session or disc.
//
// Result codes of the loop: Result::AbortedByUser (138) aborted,
// Result::DeviceBusy (141) the recorder stayed busy, the code of the
// recorder's sense (Result::WriteError (142) when the sense names no
// condition) when it kept refusing a packet, Result::VolumeOverflow (131) the
// data would run past the LBA limit, Result::SenseUnrecoveredReadError (246)
// the cacher could not read an item, Result::NotReady (122) the recorder did
// not finish a closing in time.
//
// Refusals of a packet are met by their kind (DrvLib::ClassifyWriteRefusal,
// shared with the multi-recorder writer threads): a busy recorder is waited
// for, up to kBusyAttempts answers or kBusyLimitMs; a refusal that says
// nothing is tried kUnclearAttempts times; every other refusal goes to
// OnWriteError and is counted against errorAttempts.
//
// A failure that lies with the recorder (a refused write, flush or closing,
// a preparation that fails) records the recorder's name for
// GetFailedRecorderName; for a multi-recorder set that is the member that
// failed.
//
// The loop never polls an empty cache: it waits on the cache ring's
// condition, which the cacher's commits, its end and an abort signal, and
// looks at the abort flag, the progress and the drive's buffer at least every
// kPollMs while it waits. A recorder that writes an image file takes up to
// kImageBlockSlots whole slots per command; a drive gets its 64 KB packets.
//
// Threads: everything runs on the job thread except Abort, which another
// thread calls at any time; the flags it touches are atomics.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <set>
#include <vector>

#include "devices/recorder/MediumType.h"
#include "devices/recorder/SenseCode.h"
#include "devices/recorder/WriteRefusal.h"
#include "engine/cache/ICacher.h"
#include "engine/jobs/ITask.h"
#include "engine/progress/ProgressGenerator.h"
#include "engine/write/WriteParams.h"
#include "foundation/ILogger.h"
#include "foundation/KString.h"

class CallBacks;
class ILogger;
class TaskListProgress;

namespace DrvLib {
class MMDevice;
}

namespace Projects {

class WriteTaskBase : public IProgressPhaseTask {
public:
    // Sectors a packet holds on media written in fixed 32-sector packets.
    static constexpr std::uint32_t kPacketSectors = 32;
    // Answers of a busy recorder at one packet (kBusyPauseMs apart), and the
    // longest time they may take together.
    static constexpr int kBusyAttempts = DrvLib::kBusyWriteAttempts;
    static constexpr std::int64_t kBusyLimitMs = 120000;
    static constexpr int kBusyPauseMs = DrvLib::kBusyWritePauseMs;
    // Attempts at one packet that the recorder refuses without saying why
    // (kUnclearPauseMs apart).
    static constexpr int kUnclearAttempts = DrvLib::kUnclearWriteAttempts;
    static constexpr int kUnclearPauseMs = DrvLib::kUnclearWritePauseMs;
    // Counted attempts at one packet that the recorder refuses.
    static constexpr int kErrorAttempts = DrvLib::kRefusedWriteAttempts;
    // Retries that OnWriteError may ask for at one packet.
    static constexpr int kHandledRetries = 10;
    // The longest wait for the recorder after a flush or closing (the DVD
    // flush time-out).
    static constexpr std::int64_t kCompletionLimitMs = 1800000;
    // The longest wait for data between two looks at the abort flag, the
    // progress and the drive's buffer.
    static constexpr int kPollMs = 10;
    // The fill ratio of the cache at which the packet loop starts.
    static constexpr float kStartFill = 0.9f;
    // 64 KB slots an image recorder takes per write command: large
    // sequential writes straight from the cache.
    static constexpr std::uint32_t kImageBlockSlots = 8;

    // Takes the cacher over (may be null for a task that makes its own).
    WriteTaskBase(ICacher* cacher, const WriteParams& params, CallBacks* sink);
    ~WriteTaskBase() override;

    int Run(DrvLib::MMDevice* device) override;
    bool HasChangedMedium() override { return started_.load(); }
    std::uint64_t GetSize() override;
    // Any thread: sets the aborted flag and ends a wait for data.
    void Abort() override;
    void SetTaskListProgress(TaskListProgress* progress) override { progress_ = progress; }

    // Installs the generator that turns the drive's closing progress into the
    // reported one; deletes the earlier one.
    void SetProgressGenerator(ProgressGenerator* generator);

    const WriteParams& GetWriteParams() const { return params_; }
    int GetErrorCode() const { return errorCode_; }
    std::int32_t GetCurrentAddress() const { return current_; }
    std::uint32_t GetSectorsOffered() const { return sectorsOffered_; }
    MediumType GetMedium() const { return medium_; }
    KString GetFailedRecorderName() override { return failedRecorder_; }

protected:
    // Readies the recorder and sets the cache and write start addresses;
    // throws KException on failure.
    virtual void Prepare() = 0;
    // Writes block at the current address; count (in: sectors to send) may be
    // lowered to the sectors really written. False ends the packet loop with
    // the error code set.
    virtual bool WritePacket(CacheBlock& block, std::uint32_t& count);
    // Closes what was written; runs after every packet loop.
    virtual bool Finish() = 0;
    // Final clean-up of the recorder.
    virtual bool Done() = 0;
    // The packet loop; true when Finish and Done are to follow.
    virtual bool Burn();
    // A refused packet: true when the error was handled and the packet may be
    // retried at once. The base logs the sense, once a task for each sense
    // (the attempts at a packet fail alike), and answers false.
    virtual bool OnWriteError(const SenseCode& sense);
    // Called once before the first packet.
    virtual void BeginBurn(const CacheBlock& first) = 0;
    // The share of the task's progress that its closing takes (after
    // Prepare); 0, no closing, by default.
    virtual float ClosingShare() { return 0.0f; }
    // The write command of one packet: WRITE(10). BD-R sends WRITE(12).
    virtual bool SendWrite(std::uint32_t lba, std::uint32_t count, std::uint8_t* data, std::uint32_t bytes);
    // Waits; tests replace both so that waiting costs no time.
    virtual void SleepMs(int ms);
    virtual std::int64_t NowMs();

    // Sends count sectors of data at the current address with the abort,
    // busy and error rules; true when the recorder took them. errorAttempts:
    // refusals (other than a busy recorder) before the packet fails.
    bool WriteWithRetries(std::uint8_t* data, std::uint32_t count, std::uint32_t sectorSize,
                          int errorAttempts = kErrorAttempts);
    // Lets the side that lags have the time: the writer pauses while the
    // drive's buffer is full, the cacher's pause shrinks while it is empty.
    void Throttle();
    // Reports the bytes of the cacher's blocks written so far as the
    // burn's bytes (CountedBytes).
    void ReportProgress(std::uint64_t bytesWritten);
    // The burn's bytes that bytesWritten of the cacher's blocks stand for:
    // the lead-in's sub-channel is not among them, what the recorder made
    // itself is (RecorderMadeBytes).
    std::uint64_t CountedBytes(std::uint64_t bytesWritten);
    // The burn's bytes that the recorder has written of its own so far (the
    // pauses of a track-at-once audio track); GetSize counts them. 0 here.
    virtual std::uint64_t RecorderMadeBytes() const { return 0; }
    // Waits until the cache is 90 % full, the cacher has finished, or the
    // task is aborted.
    void WaitForCache();
    // Waits until the recorder has finished a flush or closing, reporting its
    // progress through the generator; bounded by kCompletionLimitMs.
    void WaitForCompletion();
    // Write and cache start address: the WriteParams address, or the
    // recorder's next writable address for kNextWritableAddress.
    void ResolveStartAddress();
    // Sets the WriteParams speed and reads back the speed the recorder chose.
    void SetWriteSpeed();
    // Sets Result::AbortedByUser (138) and answers true when the task is
    // aborted.
    bool CheckAbort();
    // Ends the task with code, a failure of the recorder, unless an earlier
    // error stands; keeps the recorder's name (the failed member of a
    // multi-recorder set). Ask for the code before: naming the member ends
    // the set's blame.
    void FailAtRecorder(int code);
    // A refused CLOSE TRACK/SESSION, or another closing step: logs what and
    // the sense and fails the task with the refusal's code.
    void FailClosing(const char* what);
    // The code of a refused SYNCHRONIZE CACHE: 0 for a recorder that has no
    // cache to flush, else the refusal's code, which also fails the task.
    int RefusedFlush();
    // How a whole session or disc is written (mode page 05h, MMC-6 7.5.4):
    // write type, data block type, multisession, session format and the
    // audio pause length.
    struct WholeDiscWriteMode {
        std::uint8_t writeType;
        std::uint8_t dataBlockType;
        bool multisession;
        std::uint8_t sessionFormat;
        std::uint16_t audioPause;
    };
    // Mode page 05h for session at once or raw disc at once, with the test
    // write and underrun protection asked for; false (logged) when the page
    // could not be read or written. *testKept (when given): the recorder kept
    // the test-write bit.
    bool SetWholeDiscWriteParams(const WholeDiscWriteMode& mode, bool testWrite, bool underrunProtection,
                                 bool* testKept);
    // The sense data of the recorder's last failed command.
    SenseCode LastSense() const;
    // The recorder's last failed command is one it does not have (INVALID
    // COMMAND OPERATION CODE, SPC-4 4.5.6): the image recorders, which need
    // no cache flush, power calibration or tray lock, answer so.
    bool LacksLastCommand() const;
    // Throws KException with the code of the recorder's sense data.
    [[noreturn]] void ThrowSense(const char* what) const;

    // The speed as "176 KB/s" ("176KB/s" unspaced), or "maximum speed" for a
    // recorder that writes as fast as it can.
    static KString SpeedText(std::uint32_t speed, bool spaced);
    void Log(const KString& text, int level = LogLevel::Normal) const;
    void LogFormat(const char* format, ...) const __attribute__((format(printf, 2, 3)));
    void LogFormat(int level, const char* format, ...) const __attribute__((format(printf, 3, 4)));
    // Logs the lines as one block: the first opens it, the others go inside.
    void LogBlock(const std::vector<KString>& lines) const;

    DrvLib::MMDevice* device_ = nullptr;
    std::unique_ptr<ICacher> cacher_;
    MediumType medium_;
    std::int32_t cacheStart_ = 0;
    std::int32_t writeStart_ = 0;
    std::int32_t current_ = 0;
    std::uint32_t sectorsOffered_ = 0;
    WriteParams params_;
    std::atomic<bool> aborted_{false};
    std::atomic<bool> started_{false};
    // The recorder writes an image file: large writes, no drive buffer.
    bool imageRecorder_ = false;
    int errorCode_ = 0;
    int pollInterval_ = 2;
    int reportsLeft_ = 0;
    std::uint32_t driveBufferLength_ = 0;
    std::uint32_t driveBufferFree_ = 0;
    CallBacks* sink_;
    TaskListProgress* progress_ = nullptr;
    ILogger* logger_;
    std::unique_ptr<ProgressGenerator> generator_;
    KString failedRecorder_;

private:
    // Ends a packet that cannot be written: code, a failure of the recorder.
    bool FailPacket(int code);
    float DriveFill() const;
    void ReportClosing(float driveFraction);
    void ClearDriveBuffer();
    void EndBurnLog();

    // The senses of refused packets logged.
    std::set<KString> toldWriteErrors_;
};

}  // namespace Projects
