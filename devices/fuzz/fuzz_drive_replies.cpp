// Feeds drive replies to the command layer's parsers: every command the
// queries send is answered from the input (a flag byte, a 16-bit length and
// that many bytes, or a failure with sense), and every query of medium,
// capabilities, write modes, identity, speeds, readiness, mode pages and
// whole-length reads runs over them. The queries must end and never read
// past what the drive sent.
#include "devices/mmc/ExactLengthRead.h"
#include "testing/devices/RecordingDevice.h"

#include <cstddef>
#include <cstdint>

namespace {

class Input {
public:
    Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    uint8_t Next() { return at_ < size_ ? data_[at_++] : 0; }
    bool Empty() const { return at_ >= size_; }
    qlntest::Reply Answer()
    {
        if (Empty())
            return qlntest::Reply::Sense(2, 0x3A, 0);
        const uint8_t flag = Next();
        if (flag & 0x80)
            return qlntest::Reply::Sense(flag & 0x0F, Next(), Next());
        const size_t length = (size_t(Next()) << 8 | Next()) % 1200;
        std::vector<uint8_t> bytes(length, 0);
        for (uint8_t& b : bytes)
            b = Next();
        return qlntest::Reply::Data(bytes);
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Input input(data, size);
    qlntest::CapturingLogger log;
    qlntest::RecordingDevice device(qlntest::MakeInfo("FUZZ", "DRIVE"), &log);
    device.respond = [&input](const qlntest::RecordedCommand&) { return input.Answer(); };

    device.GetMediumType();
    uint64_t caps = 0;
    device.GetCapabilities(&caps, ~0ull);
    DrvLib::DeviceFeatureSet modes;
    device.GetWriteModes(&modes);
    DrvLib::DeviceInfoEx ex = {};
    device.GetDeviceInfoEx(&ex);
    uint32_t capacity = 0, blockLength = 0;
    uint8_t type = 0;
    device.GetFormatCapacity(&capacity, &blockLength, &type);
    SpeedSet writeSpeeds, readSpeeds;
    device.GetWriteSpeeds(writeSpeeds);
    device.GetReadSpeeds(readSpeeds);
    device.IsPOWFeatureCurrent();
    uint8_t page[DrvLib::kWriteParamsPageSize] = {};
    if (device.GetWriteParams(page))
        device.SetWriteParams(page);
    uint8_t recovery[DrvLib::kErrorRecoveryPageSize] = {};
    if (device.GetErrorRecoveryParams(recovery))
        device.SetErrorRecoveryParams(recovery);
    std::vector<uint8_t> toc;
    DrvLib::ReadTOCWhole(device, 0, 1, false, 0, toc);
    device.WaitForReady(3000, 500);
    return 0;
}
