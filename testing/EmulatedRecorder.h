// EmulatedRecorder: a software MMC recorder for tests. It answers command
// blocks like a drive (RecorderCommands), and adds what tests need around
// it: fault injection, a command log, a strict mode that fails a command
// whose transfer length or direction does not match its command block, and
// exclusive use for the links of EmulatedRecorderBackend.
//
// Thread-safe: commands and test calls are serialised by one lock. A pointer
// from GetMedium stays valid until the medium is removed or replaced; use it
// only while no other thread sends commands.
#pragma once

#include "platform/RecorderBackend.h"
#include "testing/CommandFields.h"
#include "testing/DriveModel.h"
#include "testing/EmulatedMedium.h"
#include "testing/RecorderCommands.h"

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace Testing {

enum class FaultKind : uint8_t {
    Sense,           // CHECK CONDITION with the given sense (key 1: the command runs and succeeds)
    Busy,            // SCSI status BUSY: {4, 0, 8}
    ShortTransfer,   // the command runs, only `bytes` of its data phase move
    Timeout,         // the command never completes: {4, 9, 0}
    TransportError,  // the system refuses the request: {4, 11h, 0}, errno EIO
};

struct Fault {
    uint8_t opcode = 0;
    bool anyOpcode = false;
    FaultKind kind = FaultKind::Sense;
    SenseCode sense{};
    uint32_t bytes = 0;
    int skip = 0;   // matching commands let through first
    int count = 1;  // times it fires; -1 for ever
    // With blocks > 0 only commands that address blocks [lba, lba + blocks)
    // of the medium match (an unreadable or unwritable run of sectors).
    uint32_t lba = 0;
    uint32_t blocks = 0;

    // Every command of the opcode fails with the sense, for ever.
    static Fault Always(uint8_t opcode, const SenseCode& sense)
    {
        Fault fault;
        fault.opcode = opcode;
        fault.sense = sense;
        fault.count = -1;
        return fault;
    }
};

struct LoggedCommand {
    std::vector<uint8_t> cdb;
    Platform::DataDirection direction = Platform::DataDirection::None;
    uint32_t transferLength = 0;
    Platform::ScsiOutcome outcome;
    std::thread::id thread;      // the thread that sent it
    std::string ToText() const;  // "2A 00 00 00 00 10 00 00 01 00 out 2048 -> 4 0 2 05/21/02"
    // The block address and the TRANSFER LENGTH field (in blocks) of a
    // read or write command block; kNoField for other commands.
    uint32_t Lba() const { return CommandLba(cdb.data(), cdb.size()); }
    uint32_t TransferBlocks() const { return CommandTransferBlocks(cdb.data(), cdb.size()); }
};

class EmulatedRecorder {
public:
    explicit EmulatedRecorder(DriveModel model = DriveModel());

    const DriveModel& GetModel() const { return commands_.GetModel(); }

    // Puts a new blank medium of this kind into the drive (capacity 0: the
    // kind's usual one); unitAttention reports the change to the next command.
    EmulatedMedium& InsertMedium(MediumKind kind, uint32_t capacity = 0, bool unitAttention = false);
    EmulatedMedium& InsertMedium(std::unique_ptr<EmulatedMedium> medium, bool unitAttention = false);
    std::unique_ptr<EmulatedMedium> RemoveMedium();
    EmulatedMedium* GetMedium();

    Platform::ScsiOutcome Execute(const Platform::ScsiCommand& command);
    Platform::ScsiOutcome Execute(std::initializer_list<uint8_t> cdb, void* data = nullptr, uint32_t length = 0,
                                  Platform::DataDirection direction = Platform::DataDirection::None,
                                  uint32_t timeoutMs = 10000);

    void InjectFault(const Fault& fault);
    void ClearFaults();

    std::vector<LoggedCommand> GetLog() const;
    void ClearLog();

    void SetStrict(bool strict);
    std::vector<std::string> GetStrictViolations() const;

    bool IsBusy() const;
    // The tray, and whether PREVENT ALLOW MEDIUM REMOVAL keeps it shut.
    bool IsTrayOpen() const;
    bool IsMediumLocked() const;

    // Media-change notification as the system's control of it left it
    // (on at first); the links of EmulatedRecorderBackend switch it.
    void SetMediaChangeNotification(bool enable);
    bool GetMediaChangeNotification() const;

    // Called on the sending thread before every WRITE (10) and WRITE (12) is
    // run, outside the recorder's lock, so that a test can slow the recorder
    // down or hold its writes; an empty hook removes it.
    void SetWriteHook(std::function<void()> hook);
    // The same before every READ (10), READ (12) and READ CD: a test can act
    // while a job reads the disc.
    void SetReadHook(std::function<void()> hook);

    // Exclusive use for one holder at a time (0, or Result::DeviceLocked (183)
    // when another holds it).
    int TakeExclusiveUse(const void* holder);
    void ReleaseExclusiveUse(const void* holder);

private:
    Platform::ScsiOutcome Run(const Platform::ScsiCommand& command);
    bool CheckStrict(const Platform::ScsiCommand& command);
    Fault* MatchFault(const uint8_t* cdb, size_t length);

    mutable std::mutex lock_;
    RecorderCommands commands_;
    std::vector<Fault> faults_;
    std::vector<LoggedCommand> log_;
    bool strict_ = false;
    std::vector<std::string> violations_;
    const void* exclusiveHolder_ = nullptr;
    bool mediaChangeNotification_ = true;
    std::function<void()> writeHook_;
    std::function<void()> readHook_;
};

}  // namespace Testing
