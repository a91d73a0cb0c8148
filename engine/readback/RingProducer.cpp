/*
 * Runs the thread that reads a disc into a ring for another thread to empty. Run calls the derived
 * Fill, which reaches the ring through ReadRun and Put, and marks the end of data whichever way
 * Fill leaves. The first error recorded stands.
 */
#include "engine/readback/RingProducer.h"

#include <sched.h>

#include <algorithm>
#include <vector>

#include "devices/recorder/SenseCode.h"
#include "foundation/KException.h"
#include "foundation/KLogger.h"
#include "foundation/ResultCode.h"

namespace Projects {

void SetMaximumReadSpeed(DrvLib::MMDevice& device)
{
    std::uint32_t speed = 0;
    if (device.GetMaxReadSpeed(&speed))
        device.SetReadSpeed(Speed(speed));
}

RingProducer::~RingProducer() { Stop(); }

bool RingProducer::StartReading()
{
    KThreadAttr attributes;
    attributes.SetDetachState(0);
    attributes.SetSchedPolicy(0);
    attributes.SetSchedParam(sched_get_priority_max(SCHED_OTHER) - 5);
    if (Start(&attributes))
        return true;
    KLogLevel(LogLevel::Normal, "Error: the disc reading thread cannot be started");
    Fail(Result::GeneralError);
    // No thread will reach the end of Run, so the end of data is set here; otherwise the consumer
    // would wait for it.
    ring_.SetEndOfData();
    return false;
}

void RingProducer::Stop()
{
    // The reset has to precede the join: a producer waiting in Put for room in a full ring would
    // never finish.
    ring_.Reset();
    Join();
}

bool RingProducer::Fail(int code)
{
    // The exchange succeeds only from 0, so later codes are dropped. A code of 0 is stored as
    // GeneralError, since 0 would read as no error.
    int expected = 0;
    return error_.compare_exchange_strong(expected, code != 0 ? code : static_cast<int>(Result::GeneralError));
}

void RingProducer::FailRead(DrvLib::MMDevice& device)
{
    const int code = DrvLib::LastSenseResult(device);
    // The flag is set only if this code was kept, so flag and code describe the same failure.
    if (Fail(code == Result::SenseNoAdditionalSenseInformation ? Result::GeneralError : code))
        readFailed_.store(true);
}

bool RingProducer::ReadRun(DrvLib::MMDevice& device, std::uint32_t first, std::uint32_t count, std::uint32_t sectorSize,
                           const DrvLib::DiscReaderOptions* options, DrvLib::IReadErrorsCallBacks* receiver)
{
    if (count == 0)
        return true;
    // Whole sectors only: for 2352-byte sectors 65536 / 2352 gives 27, a buffer of 63504 bytes.
    const std::uint32_t perRead = kReadbackRequestBytes / sectorSize;
    std::vector<std::uint8_t> buffer(std::size_t{perRead} * sectorSize);
    const DrvLib::DiscReaderOptions readback = DrvLib::ReadBackOptions();
    DrvLib::DiscReader reader(&device, first, count, sectorSize, options != nullptr ? options : &readback, receiver);
    for (std::uint32_t done = 0; done < count;) {
        const auto n = static_cast<std::uint16_t>(std::min(perRead, count - done));
        std::uint32_t delivered = 0;
        DrvLib::CommandBuffer command(buffer.data(), static_cast<std::uint32_t>(buffer.size()));
        const bool read = reader.Read(command, n, delivered);
        if (delivered != 0 && !Put(buffer.data(), delivered * sectorSize))
            return false;
        // Sectors delivered ahead of a failure are already in the ring and count here: with first
        // 1000 and 10 of 27 delivered, the log names sector 1010.
        done += delivered;
        if (!read || delivered != n) {
            KLogLevel(LogLevel::Normal, "Error: sector %u cannot be read", first + done);
            FailRead(device);
            return false;
        }
    }
    return true;
}

void RingProducer::Run()
{
    try {
        Fill();
    } catch (const KException& e) {
        KLogLevel(LogLevel::Normal, "Error: reading the disc stopped (%d)", e.GetCode());
        Fail(e.GetCode());
    } catch (...) {
        KLogLevel(LogLevel::Normal, "Error: reading the disc stopped");
        Fail(Result::GeneralError);
    }
    ring_.SetEndOfData();
}

}  // namespace Projects
