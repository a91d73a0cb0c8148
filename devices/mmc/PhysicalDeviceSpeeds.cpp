// Speeds (mode page 2Ah, SET CD SPEED, SET STREAMING, GET PERFORMANCE) and
// waiting for a drive to become ready.
#include "devices/mmc/PhysicalDevice.h"
#include "formats/mmc/PerformanceReplies.h"

#include <cstring>

namespace DrvLib {

namespace {

// A probe never sends more SET CD SPEED commands than this; a drive that
// keeps answering new speeds cannot hold it (65535 KB/s in steps of 176
// needs 373).
constexpr int kMaxProbeSteps = 512;
constexpr uint32_t kPerformanceSize = 520;
constexpr uint8_t kNotReady = 0x04;  // ASC: logical unit not ready

}  // namespace

uint32_t PhysicalDevice::CapabilitiesField(size_t pageByte, bool* ok)
{
    CapabilitiesRecord record;
    *ok = GetCDDVDCapabilities(record.raw);
    return *ok ? record.PageField(pageByte) : 0;
}

bool PhysicalDevice::GetMaxReadSpeed(uint32_t* kbPerSecond)
{
    bool ok;
    const uint32_t v = CapabilitiesField(CapabilitiesRecord::kMaxReadSpeed, &ok);
    if (ok && kbPerSecond != nullptr)
        *kbPerSecond = v;
    return ok;
}

bool PhysicalDevice::GetMaxWriteSpeed(uint32_t* kbPerSecond)
{
    bool ok;
    const uint32_t v = CapabilitiesField(CapabilitiesRecord::kMaxWriteSpeed, &ok);
    if (ok && kbPerSecond != nullptr)
        *kbPerSecond = v;
    return ok;
}

bool PhysicalDevice::GetCurrentReadSpeed(uint32_t* kbPerSecond)
{
    bool ok;
    const uint32_t v = CapabilitiesField(CapabilitiesRecord::kCurrentReadSpeed, &ok);
    if (ok && kbPerSecond != nullptr)
        *kbPerSecond = v;
    return ok;
}

bool PhysicalDevice::GetCurrentWriteSpeed(uint32_t* kbPerSecond)
{
    bool ok;
    const uint32_t v = CapabilitiesField(CapabilitiesRecord::kCurrentWriteSpeed, &ok);
    if (ok && kbPerSecond != nullptr)
        *kbPerSecond = v;
    return ok;
}

bool PhysicalDevice::SetReadSpeed(const Speed& speed)
{
    uint32_t write = 0;
    if (!GetCurrentWriteSpeed(&write))
        write = 0;
    return SetCDSpeed(speed.GetValue(), write);
}

bool PhysicalDevice::SetWriteSpeed(const Speed& speed)
{
    uint32_t read = 0;
    const bool haveRead = GetCurrentReadSpeed(&read);
    const MediumType medium = GetMediumType();
    if (medium.IsCD() || medium == MediumType::kUnknown)
        return SetCDSpeed(haveRead ? read : 0, speed.GetValue());

    // One performance descriptor (MMC-6 6.39.2.1) over the whole medium.
    uint32_t capacity = 0;
    const uint32_t endLba = GetFormatCapacity(&capacity, nullptr, nullptr) && capacity != 0 ? capacity - 1 : 0x7FFFFFFF;
    PerformanceDescriptor descriptor;
    descriptor.Set(endLba, haveRead ? read : 0x7FFFFFFF, 1000, speed.GetValue(), 1000);
    if (SetStreaming(descriptor.raw))
        return true;
    // Drives without streaming control still take the CD speed command.
    return SetCDSpeed(haveRead ? read : 0, speed.GetValue());
}

bool PhysicalDevice::GetReadSpeeds(SpeedSet& speeds)
{
    if (!speeds.IsEmpty())
        return true;
    uint32_t write = 0, max = 0;
    if (!GetCurrentWriteSpeed(&write))
        write = 0xFFFF;
    if (!GetMaxReadSpeed(&max))
        max = 0;
    const uint32_t step = GetMediumType().IsDVD() ? 700 : 176;
    // Walk down from the maximum: each speed the drive snaps to is one entry.
    // The next trial is always below the last, so the walk ends.
    Speed last(0), s(max);
    for (int i = 0; i < kMaxProbeSteps && s > Speed(0); ++i) {
        if (!SetCDSpeed(s.GetValue(), write))
            return false;
        uint32_t r = 0;
        if (!GetCurrentReadSpeed(&r))
            r = 0;
        Speed next = s;  // not below s: step down
        if (Speed(r) != last) {
            speeds.Insert(Speed(r));
            last = Speed(r);
            next = Speed(r);
        }
        if (!(next < s)) {
            if (!(s > Speed(step)))
                break;
            next = Speed(s.GetValue() - step);
        }
        s = next;
    }
    return true;
}

bool PhysicalDevice::GetWriteSpeeds(SpeedSet& speeds)
{
    const MediumType medium = GetMediumType();
    if (medium.IsCD() || medium == MediumType::kUnknown) {
        if (!speeds.IsEmpty())
            return true;
        return ProbeCDWriteSpeeds(speeds);
    }
    return ListWriteSpeeds(speeds);
}

bool PhysicalDevice::ProbeCDWriteSpeeds(SpeedSet& speeds)
{
    constexpr uint32_t kStep = 176;
    uint32_t max = 0, read = 0;
    if (!GetMaxWriteSpeed(&max))
        max = 0;
    if (!GetCurrentReadSpeed(&read))
        read = 0;
    Speed last(0), s(max);
    for (int i = 0; i < kMaxProbeSteps && s > Speed(0); ++i) {
        SetCDSpeed(read, s.GetValue());  // a refused speed shows in the current speed
        uint32_t w = 0;
        if (!GetCurrentWriteSpeed(&w))
            w = 0;
        Speed next = s;
        if (Speed(w) != last) {
            speeds.Insert(Speed(w));
            last = Speed(w);
            next = Speed(w);
        }
        if (!(next < s)) {
            if (!(s > Speed(kStep)))
                break;
            next = Speed(s.GetValue() - kStep);
        }
        s = next;
    }
    return true;
}

// GET PERFORMANCE, write speed descriptors (type 3).
bool PhysicalDevice::ListWriteSpeeds(SpeedSet& speeds)
{
    std::vector<uint8_t> reply(kPerformanceSize, 0);
    CommandBuffer buffer(reply.data(), kPerformanceSize);
    if (!GetPerformance(0, WriteSpeedsReply::kType, &buffer))
        return false;
    const WriteSpeedsReply list(ReplyView(reply.data(), buffer.transferred));
    for (size_t i = 0; i < list.Count(); ++i)
        speeds.Insert(Speed(list.WriteSpeed(i)));
    return true;
}

bool PhysicalDevice::WaitForReady(int32_t timeoutMs, int32_t intervalMs)
{
    Log(LogLevel::Hidden, "WaitForReady...");
    int64_t remaining = timeoutMs;
    const int32_t interval = intervalMs > 0 ? intervalMs : 1;
    auto asc = [this] { return GetSenseData()[12]; };
    auto timeOut = [this] {
        LogFailure("WaitForReady", "time is out");
        return false;
    };

    // Drives with a slow start first get time of their own.
    if (slowReady_ || readyQuirk_) {
        do {
            SleepMs(1500);
            remaining -= 1500;
            if (remaining < 0)
                break;
            TestUnitReady(5000);
        } while (asc() == kNotReady);
    }
    if (GetMediumType() != MediumType::kDVDRAM) {
        for (;;) {
            if (remaining < 0)
                return timeOut();
            uint8_t info[kDiscInformationSize];
            ReadDiscInformation(info);
            if (asc() != kNotReady)
                break;
            SleepMs(interval);
            remaining -= interval;
        }
    }
    if (TestUnitReady(5000))
        return true;
    do {
        SleepMs(interval);
        remaining -= interval;
        if (remaining < 0)
            return timeOut();
        TestUnitReady(5000);
    } while (asc() == kNotReady);
    for (;;) {
        uint8_t sense[kRequestSenseSize] = {};
        RequestSense(sense);
        remaining -= interval;
        if (remaining < 0)
            return timeOut();
        // Response code F0h (current error, information valid) is taken as not ready.
        const uint8_t code = sense[0] == 0xF0 ? kNotReady : sense[12];
        if (code == 0)
            return true;
        if (code == kNotReady)
            SleepMs(interval);
    }
}

}  // namespace DrvLib
