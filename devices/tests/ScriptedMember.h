// Test support for the multi-recorder device and its writer: a recorder whose
// answers the test sets field by field, that keeps the blocks written to it
// and whose writes can be held until the test lets them go.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <vector>

#include "devices/recorder/SenseCode.h"
#include "testing/devices/RecordingDevice.h"

namespace qlntest {

// Answers recorder commands from public fields and leaves sense and status as a real command
// would. Write10 runs wholly under mutex_: it waits while held_ is set, then either uses up a
// refusal or stores the block and wakes WaitForWrites. Commands that end in Succeed or Fail
// overwrite sense_ and status_, which GetSenseData and GetStatus then report. The public fields
// are otherwise unlocked, so a test sets answers before a writer thread starts and reads writes
// directly once that thread is done, using WriteCount meanwhile.
class ScriptedMember : public RecordingDevice {
public:
    struct Written {
        std::int32_t lba;
        std::uint32_t count;
        std::vector<std::uint8_t> data;
    };

    explicit ScriptedMember(const char* path) : RecordingDevice(MakeInfo("EMU", "DRIVE", "1.00", path), nullptr)
    {
        std::memset(disc, 0, sizeof disc);
        std::memset(track, 0, sizeof track);
    }

    // Answers.
    MediumType medium{MediumType::kDVDPlusR};
    std::vector<std::uint32_t> writeSpeeds;
    std::uint8_t disc[DrvLib::kDiscInformationSize];
    std::uint8_t track[DrvLib::kTrackInformationSize];
    std::vector<std::uint8_t> sector = std::vector<std::uint8_t>(2048, 0x5A);
    std::uint8_t senseAnswer[DrvLib::kRequestSenseSize] = {};
    bool readFails = false;
    int writeFailures = 0;  // Write10 refusals left (-1: every one), answered with:
    SenseCode writeSense{0x03, 0x0C, 0x00};
    DrvLib::TransportStatus writeStatus{4, 0, 2};
    bool flushFails = false;
    int completeAnswer = 0;   // what CompleteWriting answers
    int exclusiveAnswer = 0;  // what PrepareExclusiveUse answers

    // What it was asked.
    std::vector<Written> writes;
    // Counts refused and stored blocks alike, so the refusals are writeAttempts minus
    // writes.size(). A held write is not counted until it is let go.
    int writeAttempts = 0;
    std::vector<std::uint32_t> flushTimeouts;
    int completions = 0;
    int discards = 0;
    int exclusiveTakes = 0;
    int exclusiveEnds = 0;

    // Holding writes: each Write10 waits while held.
    void Hold()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        held_ = true;
    }
    void Let()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        held_ = false;
        // Writers and WaitForWrites sleep on the same condition variable, so waking a single
        // thread could pick one whose condition is still false and leave the writer asleep.
        changed_.notify_all();
    }
    std::size_t WriteCount()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return writes.size();
    }
    // Waits until count blocks are written.
    void WaitForWrites(std::size_t count)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        // Refused writes add nothing to writes and there is no timeout, so this blocks for good if
        // fewer than count blocks are accepted.
        changed_.wait(lock, [&] { return writes.size() >= count; });
    }

    const std::uint8_t* GetSenseData() override { return sense_; }
    DrvLib::TransportStatus GetStatus() override { return status_; }
    MediumType GetMediumType() override { return medium; }
    bool GetWriteSpeeds(SpeedSet& speeds) override
    {
        speeds.Clear();
        for (std::uint32_t s : writeSpeeds)
            speeds.Insert(Speed(s));
        return true;
    }
    bool ReadDiscInformation(std::uint8_t* info) override
    {
        std::memcpy(info, disc, sizeof disc);
        return Succeed();
    }
    bool ReadTrackInformation(std::uint32_t, std::uint8_t* info, std::uint8_t) override
    {
        std::memcpy(info, track, sizeof track);
        return Succeed();
    }
    bool RequestSense(std::uint8_t* out) override
    {
        // The answer comes from senseAnswer, not from sense_, and Succeed then clears the sense
        // that an earlier failure left.
        std::memcpy(out, senseAnswer, sizeof senseAnswer);
        return Succeed();
    }
    bool Read10(std::uint32_t, std::uint16_t, DrvLib::CommandBuffer* buffer) override
    {
        if (readFails)
            return Fail(0x03, 0x11, 0x00);
        // The address and the sector count are ignored. A 32768-byte buffer receives the 2048
        // bytes of sector, transferred says 2048, and the rest of the buffer stays as it was.
        const std::size_t n = std::min<std::size_t>(buffer->length, sector.size());
        std::memcpy(buffer->data, sector.data(), n);
        buffer->transferred = static_cast<std::uint32_t>(n);
        return Succeed();
    }
    bool Write10(std::uint32_t lba, std::uint16_t count, DrvLib::CommandBuffer* buffer) override
    {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return !held_; });
        ++writeAttempts;
        // With writeFailures at 2, two writes are refused and the third is stored; -1 is never
        // counted down, so it refuses for good.
        if (writeFailures != 0) {
            if (writeFailures > 0)
                --writeFailures;
            return Fail(writeSense.key, writeSense.asc, writeSense.ascq, writeStatus);
        }
        // The bytes are copied because the caller may reuse its buffer. The signed cast brings
        // back addresses below zero: 0xFFFFFF6A is kept as -150.
        writes.push_back({static_cast<std::int32_t>(lba), count,
                          std::vector<std::uint8_t>(buffer->data, buffer->data + buffer->length)});
        changed_.notify_all();
        return Succeed();
    }
    bool FlushCache(std::uint32_t timeoutMs, bool) override
    {
        flushTimeouts.push_back(timeoutMs);
        return flushFails ? Fail(0x03, 0x0C, 0x00) : Succeed();
    }
    int CompleteWriting() override
    {
        // The scripted number is returned without touching sense_ or status_, which still describe
        // the command before.
        ++completions;
        return completeAnswer;
    }
    void DiscardWriting() override { ++discards; }
    int PrepareExclusiveUse() override
    {
        ++exclusiveTakes;
        return exclusiveAnswer;
    }
    int EndExclusiveUse(bool) override
    {
        ++exclusiveEnds;
        return 0;
    }
    bool Inquiry(std::uint8_t* data) override
    {
        std::memset(data, 'x', DrvLib::kInquirySize);
        return Succeed();
    }

private:
    bool Succeed()
    {
        std::memset(sense_, 0, sizeof sense_);
        status_ = {1, 0, 0};
        return true;
    }
    bool Fail(std::uint8_t key, std::uint8_t asc, std::uint8_t ascq, DrvLib::TransportStatus status = {4, 0, 2})
    {
        std::memset(sense_, 0, sizeof sense_);
        // Fixed-format sense data: the key is in byte 2, ASC in byte 12 and ASCQ in byte 13.
        sense_[0] = 0x70;
        sense_[2] = key;
        sense_[12] = asc;
        sense_[13] = ascq;
        status_ = status;
        return false;
    }

    std::uint8_t sense_[DrvLib::kSenseBufferSize] = {};
    DrvLib::TransportStatus status_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool held_ = false;
};

}  // namespace qlntest
