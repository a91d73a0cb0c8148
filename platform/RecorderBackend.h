// RecorderBackend: the operations the recorder transports expect of the
// operating system, and the list of backends that supply them.
//
// A backend finds recorders and opens them; an open recorder (RecorderLink)
// executes one SCSI command block at a time and reports its address, bus and
// exclusive use. Two kinds of backend exist: the SG_IO backend for the drives
// of this computer, and (in test programs only) emulated recorders from
// testing/. The transports above see no difference between them.
//
// Results of a command follow the pass-through model of SPC/MMC:
//   - status 1: the command completed (GOOD, or CHECK CONDITION with sense key
//     1 RECOVERED ERROR, which is success; the sense is kept for the log);
//   - status 4: it failed. hostStatus 0 with targetStatus 2 (CHECK CONDITION)
//     and sense, or targetStatus 8 (BUSY): {4, 0, 8} means "retry later".
//     A non-zero hostStatus means the command never completed at the drive:
//     kHostTimedOut (the caller's time-out ran out) or kHostError (the system
//     refused or lost the request; osError tells why). The sense is empty then;
//     the transport above supplies its own sense for the log.
// Sense data is always fixed format (SPC-4 4.5.3, response code 70h/71h);
// a backend converts descriptor-format sense before it returns.
#pragma once

#include "foundation/KString.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace Platform {

// Direction of a command's data phase, seen from the host.
enum class DataDirection : uint8_t {
    None = 0,        // no data phase
    FromDevice = 1,  // the drive sends (reads, inquiries, mode sense)
    ToDevice = 2,    // the host sends (writes, mode select, cue sheets)
};

// Kind of bus that connects a recorder; the values are those of the storage
// adapter property (0-7 have texts, SATA is 11).
enum class BusType : uint8_t {
    Unknown = 0,
    Scsi = 1,
    Atapi = 2,
    Ata = 3,
    Ieee1394 = 4,
    Ssa = 5,
    Fibre = 6,
    Usb = 7,
    Sata = 11,
};

// How an ATA-type bus moves data: 0 another bus, 1 could not be found out,
// 2 programmed I/O, 3 DMA.
enum class BusTransfer : uint8_t {
    OtherBus = 0,
    Unknown = 1,
    ProgrammedIo = 2,
    Dma = 3,
};

// SCSI address of a recorder (H:C:T:L). Host numbers can exceed 255.
struct RecorderAddress {
    int host = 0;
    int channel = 0;
    int target = 0;
    int lun = 0;
};

// One recorder a backend found.
struct RecorderDescriptor {
    KString node;  // what Open takes: "/dev/sr0", or an emulated recorder's node
    KString name;  // vendor and product as the system knows them ("" when unknown)
    RecorderAddress address;
    bool hasAddress = false;  // false: the system gave no SCSI address
    BusType bus = BusType::Unknown;
    BusTransfer transfer = BusTransfer::Unknown;
};

// One command block and its data phase. The caller owns every buffer.
struct ScsiCommand {
    const uint8_t* cdb = nullptr;  // 6, 10, 12 or 16 bytes
    uint8_t cdbLength = 0;
    void* data = nullptr;         // null when transferLength is 0
    uint32_t transferLength = 0;  // bytes in the data phase
    DataDirection direction = DataDirection::None;
    uint32_t timeoutMs = 0;  // 0: the backend's default (60 s)
};

// Outcome of one command. Zeroed at the start of every command.
struct ScsiOutcome {
    static constexpr size_t kSenseSize = 32;
    static constexpr uint8_t kCompleted = 1;
    static constexpr uint8_t kFailed = 4;
    static constexpr uint8_t kHostTimedOut = 9;
    static constexpr uint8_t kHostError = 0x11;
    static constexpr uint8_t kScsiGood = 0x00;
    static constexpr uint8_t kScsiCheckCondition = 0x02;
    static constexpr uint8_t kScsiBusy = 0x08;

    uint8_t status = 0;        // kCompleted or kFailed
    uint8_t hostStatus = 0;    // 0, kHostTimedOut or kHostError
    uint8_t targetStatus = 0;  // the SCSI status byte
    uint8_t senseLength = 0;   // valid bytes in sense
    uint8_t sense[kSenseSize] = {};
    uint32_t residual = 0;  // transferLength minus the bytes really moved
    int osError = 0;        // errno of a refused request, else 0

    bool Succeeded() const { return status == kCompleted; }
    uint8_t SenseKey() const { return senseLength > 2 ? (sense[2] & 0x0F) : 0; }
    uint8_t Asc() const { return senseLength > 12 ? sense[12] : 0; }
    uint8_t Ascq() const { return senseLength > 13 ? sense[13] : 0; }
};

// An open recorder. Closing is destruction. One thread at a time.
class RecorderLink {
public:
    virtual ~RecorderLink() = default;

    // True when opened read-write; false when only read access was granted.
    virtual bool IsWritable() const = 0;

    // Sends one command and waits for it, at most command.timeoutMs.
    virtual ScsiOutcome Execute(const ScsiCommand& command) = 0;

    virtual RecorderAddress GetAddress() const = 0;
    virtual BusType GetBusType() const = 0;
    virtual BusTransfer GetBusTransfer() const = 0;

    // Exclusive use while a job runs: 0 when taken, Result::DeviceLocked (183)
    // when another program or handle holds the recorder (or its disc is
    // mounted).
    virtual int TakeExclusiveUse() = 0;
    virtual void ReleaseExclusiveUse() = 0;

    // Media-change notification has no per-handle control on this platform:
    // succeeds and changes nothing.
    virtual bool SetMediaChangeNotification(bool /*enable*/) { return true; }
};

// A source of recorders.
class RecorderBackend {
public:
    virtual ~RecorderBackend() = default;

    // Short name for the log ("sgio", "emulated").
    virtual KString GetName() const = 0;

    // The recorders present now, in a stable order.
    virtual std::vector<RecorderDescriptor> Enumerate() = 0;

    // True when node names one of this backend's recorders.
    virtual bool Owns(const KString& node) const = 0;

    // Opens a recorder read-write, else read-only; null when neither works
    // (osError, when given, receives the errno).
    virtual std::unique_ptr<RecorderLink> Open(const KString& node, int* osError = nullptr) = 0;
};

// The backends known to this process, in registration order (the system's
// SG_IO backend first once it is added, test backends after it).
// Thread-safe; backends are shared, so one removed while a link is open stays
// alive until the link's owner lets it go.
class RecorderBackends {
public:
    static void Add(std::shared_ptr<RecorderBackend> backend);
    static void Remove(const std::shared_ptr<RecorderBackend>& backend);
    static std::vector<std::shared_ptr<RecorderBackend>> GetAll();

    // Every backend's recorders, in backend order.
    static std::vector<RecorderDescriptor> EnumerateAll();

    // The backend that owns node, or null.
    static std::shared_ptr<RecorderBackend> FindOwner(const KString& node);

    // Opens node through its owner; null when no backend owns it or the open fails.
    static std::unique_ptr<RecorderLink> Open(const KString& node, int* osError = nullptr);
};

}  // namespace Platform
