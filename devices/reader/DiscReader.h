// DiscReader: reads a fixed run of sectors of one size from a recorder:
// 2048-byte user data (READ (10)), 2352-byte raw sectors or 2448-byte raw
// sectors with the raw P-W sub-channel (READ CD), in requests of at most
// 64 KB. An optional recovery pass retries the sectors of a failed request
// one by one and reports those that stay unreadable through
// IReadErrorsCallBacks.
//
// The reader adjusts the drive's Read/Write Error Recovery page (MMC-6
// 7.3.4) for its run and puts the page back as it found it when it ends.
// A reader serves one run on one thread: its position only moves forward.
#pragma once

#include <cstdint>
#include <vector>

#include "devices/recorder/MMDevice.h"
#include "foundation/NonCopyableMix.h"

namespace DrvLib {

#pragma pack(push, 1)
// How a disc reader reads; callers fill it whole (20 bytes).
struct DiscReaderOptions {
    std::uint8_t perSectorRecovery = 0;  // non-zero: retry the sectors of a failed request one by one
    std::uint8_t keptFlag = 0;           // kept for the caller, not consulted
    std::uint8_t readRetryCount = 0;     // drive's read retry count (at most 20)
    std::uint8_t extraTries = 0;         // further tries per sector in the recovery pass
    std::uint8_t reserved[16] = {};
};
#pragma pack(pop)
static_assert(sizeof(DiscReaderOptions) == 20, "DiscReaderOptions is a 20-byte record");

// The options of reading files and tracks back: per-sector recovery with the
// drive's 20 retries and no further tries.
DiscReaderOptions ReadBackOptions();

// Receives the read errors of a disc reader, on the reading thread.
class IReadErrorsCallBacks {
public:
    // A request failed with recovery off and the drive reported MEDIUM ERROR.
    virtual void OnRunReadError(std::uint32_t firstSector, std::uint32_t count) = 0;
    // A sector stayed unreadable after its last try; its bytes in the
    // caller's buffer are zeros.
    virtual void OnSectorUnreadable(std::uint32_t sector) = 0;

protected:
    ~IReadErrorsCallBacks() = default;
};

class IDiscReader {
public:
    virtual ~IDiscReader() = default;
    // Reads up to count sectors (at most GetSectorsPerRequest) from the
    // current position into buffer, which holds at least count sectors.
    // delivered: sectors placed in the buffer. False when the read failed.
    virtual bool Read(const CommandBuffer& buffer, std::uint16_t count, std::uint32_t& delivered) = 0;
};

class DiscReader : public IDiscReader, public NonCopyableMix {
public:
    // Throws KException Result::GeneralError (4) "Invalid device" for a null
    // device and "Invalid number of sectors" for an empty run or one that
    // passes the medium's last sector. options null: all zero. callbacks may
    // be null.
    DiscReader(MMDevice* device, std::uint32_t firstSector, std::uint32_t sectorCount, std::uint32_t sectorSize,
               const DiscReaderOptions* options, IReadErrorsCallBacks* callbacks);
    ~DiscReader() override;

    // Success moves the position on by the sectors delivered. With recovery
    // on, sectors that stay unreadable are delivered as zeros and reported to
    // the callbacks; without callbacks such a request fails instead, so that
    // unread data never passes for read. A request above GetSectorsPerRequest
    // throws KException Result::GeneralError (4).
    bool Read(const CommandBuffer& buffer, std::uint16_t count, std::uint32_t& delivered) override;

    std::uint16_t GetSectorsPerRequest() const { return sectorsPerRequest_; }
    std::uint32_t GetSectorSize() const { return sectorSize_; }
    std::uint32_t GetCurrentSector() const { return current_; }

private:
    void SetupErrorRecovery();
    // One READ (10) or READ CD of count sectors at lba into data.
    bool ReadSectors(std::uint32_t lba, std::uint16_t count, std::uint8_t* data);
    // Per-sector recovery pass over a failed request; false when a sector
    // stayed unreadable and nobody is there to be told.
    bool RecoverRun(std::uint16_t count, std::uint8_t* data);

    MMDevice* device_;
    std::uint32_t first_;
    std::uint32_t current_;
    std::uint32_t count_;
    std::uint32_t sectorSize_;
    std::uint16_t sectorsPerRequest_;
    DiscReaderOptions options_;
    IReadErrorsCallBacks* callbacks_;
    std::vector<std::uint8_t> scratch_;
    std::uint8_t savedRecoveryPage_[kErrorRecoveryPageSize] = {};
    bool restoreRecoveryPage_ = false;
};

class IDiscReaderFactory {
public:
    // A new reader owned by the caller; the arguments are those of DiscReader.
    virtual IDiscReader* CreateReader(MMDevice* device, std::uint32_t firstSector, std::uint32_t sectorCount,
                                      std::uint32_t sectorSize, const DiscReaderOptions* options,
                                      IReadErrorsCallBacks* callbacks) = 0;
    virtual ~IDiscReaderFactory() = default;
};

class DiscReaderFactory : public IDiscReaderFactory {
public:
    IDiscReader* CreateReader(MMDevice* device, std::uint32_t firstSector, std::uint32_t sectorCount,
                              std::uint32_t sectorSize, const DiscReaderOptions* options,
                              IReadErrorsCallBacks* callbacks) override;
};

}  // namespace DrvLib
