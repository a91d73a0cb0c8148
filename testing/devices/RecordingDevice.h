// Test support: a PhysicalDevice whose transport records every command block
// and answers through a responder the test sets, and a logger that keeps the
// lines it is given.
#pragma once

#include "devices/mmc/PhysicalDevice.h"
#include "foundation/KLogger.h"
#include "testing/CommandFields.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace qlntest {

// READ TOC/PMA/ATIP (MMC-6 6.40), the command the CD-Text reads are made of.
constexpr uint8_t kReadTOC = 0x43;

class CapturingLogger : public KLogger {
public:
    using KLogger::Log;
    void Log(int level, const KString& text) override { lines.push_back({level, text.ToUtf8()}); }
    bool Contains(const std::string& text) const
    {
        return std::any_of(lines.begin(), lines.end(), [&](const Line& l) { return l.text == text; });
    }
    struct Line {
        int level;
        std::string text;
    };
    std::vector<Line> lines;
};

struct RecordedCommand {
    std::vector<uint8_t> cdb;  // the block's `length` bytes
    uint32_t timeoutMs = 0;
    bool hasBuffer = false;
    int direction = 0;
    uint32_t length = 0;           // transfer length
    std::vector<uint8_t> dataOut;  // what a sending command sent
    uint8_t opcode() const { return cdb.empty() ? 0 : cdb[0]; }
    // The block address and the TRANSFER LENGTH field (in blocks) of a
    // read or write command; Testing::kNoField for other commands.
    uint32_t Lba() const { return Testing::CommandLba(cdb.data(), cdb.size()); }
    uint32_t TransferBlocks() const { return Testing::CommandTransferBlocks(cdb.data(), cdb.size()); }
};

// What a responder answers for one command.
struct Reply {
    bool ok = true;
    std::vector<uint8_t> data;  // bytes the drive sends (cut to the allocation)
    uint8_t key = 0, asc = 0, ascq = 0;
    uint8_t targetStatus = 2;  // with !ok
    static Reply Data(std::vector<uint8_t> bytes)
    {
        Reply r;
        r.data = std::move(bytes);
        return r;
    }
    static Reply Sense(uint8_t key, uint8_t asc, uint8_t ascq)
    {
        Reply r;
        r.ok = false;
        r.key = key;
        r.asc = asc;
        r.ascq = ascq;
        return r;
    }
};

class RecordingDevice : public DrvLib::PhysicalDevice {
public:
    using Responder = std::function<Reply(const RecordedCommand&)>;

    explicit RecordingDevice(const DrvLib::DeviceInfo& info, ILogger* logger) : PhysicalDevice(info, logger) {}

    bool Execute(const DrvLib::CommandBlock& block, uint32_t timeoutMs, DrvLib::CommandBuffer* buffer,
                 int direction) override
    {
        RecordedCommand c;
        c.cdb.assign(block.bytes, block.bytes + block.length);
        c.timeoutMs = timeoutMs;
        c.hasBuffer = buffer != nullptr;
        c.direction = direction;
        c.length = buffer != nullptr ? buffer->length : 0;
        if (buffer != nullptr && direction != 0 && buffer->data != nullptr)
            c.dataOut.assign(buffer->data, buffer->data + buffer->length);
        commands.push_back(c);
        const Reply r = respond ? respond(c) : Reply();
        std::memset(sense_, 0, sizeof(sense_));
        if (buffer != nullptr && direction == 0) {
            const uint32_t n = std::min<uint32_t>(buffer->length, static_cast<uint32_t>(r.data.size()));
            if (n != 0)
                std::memcpy(buffer->data, r.data.data(), n);
            buffer->transferred = n;
        }
        if (r.ok) {
            status_ = {1, 0, 0};
            return true;
        }
        sense_[0] = 0x70;
        sense_[2] = r.key;
        sense_[7] = 10;
        sense_[12] = r.asc;
        sense_[13] = r.ascq;
        status_ = {4, 0, r.targetStatus};
        return false;
    }

    const uint8_t* GetSenseData() override { return sense_; }
    DrvLib::TransportStatus GetStatus() override { return status_; }
    DrvLib::Driver* GetDriver() override { return nullptr; }
    KString GetDeviceID() override { return KString(); }
    bool EnableMediaChangeNotification(bool) override { return true; }
    void SleepMs(int ms) override { slept += ms; }

    // The commands with this opcode, in order.
    std::vector<RecordedCommand> WithOpcode(uint8_t opcode) const
    {
        std::vector<RecordedCommand> out;
        for (const auto& c : commands)
            if (c.opcode() == opcode)
                out.push_back(c);
        return out;
    }

    Responder respond;
    std::vector<RecordedCommand> commands;
    long long slept = 0;

private:
    uint8_t sense_[DrvLib::kSenseBufferSize] = {};
    DrvLib::TransportStatus status_;
};

inline DrvLib::DeviceInfo MakeInfo(const char* vendor, const char* product, const char* revision = "1.00",
                                   const char* path = "D:")
{
    // Each text cut to its field, which stays zero-terminated.
    auto copy = [](char* field, std::size_t size, const char* text) {
        std::memcpy(field, text, std::min(std::strlen(text), size - 1));
    };
    DrvLib::DeviceInfo info;
    info.path = path;
    copy(info.vendor, sizeof info.vendor, vendor);
    copy(info.product, sizeof info.product, product);
    copy(info.revision, sizeof info.revision, revision);
    return info;
}

}  // namespace qlntest
