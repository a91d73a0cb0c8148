// What the drive-reply harnesses share with the tool that records their seeds
// from the emulated recorder: the form of a drive reply in a fuzz input, and
// the queries each harness asks, in order, so that a recorded sequence of
// replies answers them one by one.
//
// A reply in the input is a flag byte, then
// - bit 7 set: the sense key in the flag's low four bits, ASC and ASCQ;
// - bit 6 set: a 16-bit big-endian length, a 16-bit count and count bytes,
//   the rest of the length zeros;
// - else: a 16-bit big-endian length and that many bytes;
// zeros where the input ends. A reply is the drive's whole reply, up to
// 65,535 bytes; the command keeps what its allocation length holds. An input
// that has ended answers NOT READY, MEDIUM NOT PRESENT.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "devices/media/DiscStructure.h"
#include "devices/media/FreedbDiscId.h"
#include "devices/media/MediaInfo.h"
#include "devices/media/VolumeEnd.h"
#include "devices/media/WriteParameters.h"
#include "devices/mmc/ExactLengthRead.h"
#include "testing/devices/RecordingDevice.h"

namespace fuzzreplies {

class ReplyInput {
public:
    ReplyInput(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    qlntest::Reply Answer()
    {
        if (at_ >= size_)
            return qlntest::Reply::Sense(2, 0x3A, 0);
        const uint8_t flag = Next();
        if (flag & 0x80) {
            const uint8_t asc = Next();
            return qlntest::Reply::Sense(flag & 0x0F, asc, Next());
        }
        const size_t length = Next16();
        const size_t given = (flag & 0x40) ? std::min(Next16(), length) : length;
        std::vector<uint8_t> bytes(length, 0);
        for (size_t i = 0; i < given; ++i)
            bytes[i] = Next();
        return qlntest::Reply::Data(std::move(bytes));
    }

private:
    uint8_t Next() { return at_ < size_ ? data_[at_++] : 0; }
    size_t Next16()
    {
        const size_t high = Next();
        return high << 8 | Next();
    }

    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

// The reply as ReplyInput reads it back.
inline void AppendReply(const qlntest::Reply& reply, std::vector<uint8_t>& out)
{
    if (!reply.ok) {
        out.insert(out.end(), {static_cast<uint8_t>(0x80 | (reply.key & 0x0F)), reply.asc, reply.ascq});
        return;
    }
    const size_t length = std::min<size_t>(reply.data.size(), 0xFFFF);
    size_t given = length;
    while (given > 0 && reply.data[given - 1] == 0)
        --given;
    if (length - given > 2)
        out.insert(out.end(), {0x40, static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length),
                               static_cast<uint8_t>(given >> 8), static_cast<uint8_t>(given)});
    else
        out.insert(out.end(), {0, static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length)});
    const size_t kept = length - given > 2 ? given : length;
    out.insert(out.end(), reply.data.begin(), reply.data.begin() + static_cast<std::ptrdiff_t>(kept));
}

// fuzz_drive_replies: medium, capabilities, write modes, identity, format
// capacity, speeds, mode pages, a whole-length TOC and readiness.
inline void AskDrive(DrvLib::PhysicalDevice& device)
{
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
}

// fuzz_media_queries: medium information, sessions, tracks, layout, TOC
// entries, volume ends, disc identifier, next writable address, lead-in.
inline void AskMedia(DrvLib::PhysicalDevice& device, ILogger* log)
{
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
    DrvLib::GetNextWritableAddress(device, &end, log);
    MSF msf;
    DrvLib::GetLeadInLocation(device, &msf);
}

}  // namespace fuzzreplies
