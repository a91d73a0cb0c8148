// Feeds drive replies to the media queries: every command they send is
// answered from the input (a flag byte, a 16-bit length and that many bytes,
// or a failure with sense), and the medium information, sessions, tracks,
// layout, TOC entries, volume ends, disc identifier and next writable address
// are asked over them. The queries must end and never read past what the
// drive sent.
#include "devices/media/DiscStructure.h"
#include "devices/media/FreedbDiscId.h"
#include "devices/media/MediaInfo.h"
#include "devices/media/VolumeEnd.h"
#include "devices/media/WriteParameters.h"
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
        const size_t length = (size_t(Next()) << 8 | Next()) % 4200;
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

    DrvLib::MediaInfo info;
    DrvLib::GetMediaInfo(device, &info);
    for (int16_t n = 1; n <= 3; ++n) {
        DrvLib::SessionInfo session;
        DrvLib::GetSessionInfo(device, n, &session);
        DrvLib::TrackInfo track;
        DrvLib::GetTrackInfo(device, n, &track, DrvLib::TrackInfoFlags::kAll);
        int format = 0;
        DrvLib::GetTrackFormat(device, n, &format);
    }
    DrvLib::DiscLayout layout;
    DrvLib::ReadDiscLayout(device, &layout);
    std::vector<uint32_t> toc;
    DrvLib::ReadTOCEntries(device, &toc);
    uint32_t end = 0;
    DrvLib::GetExistingVolumeEnd(device, &end);
    DrvLib::GetUDFPartitionEnd(device, &end);
    KString id;
    DrvLib::ComputeFreedbDiscId(device, &id);
    DrvLib::GetNextWritableAddress(device, &end, &log);
    MSF msf;
    DrvLib::GetLeadInLocation(device, &msf);
    return 0;
}
