#include "devices/cd/ReadDiscCDText.h"

#include <algorithm>

#include "devices/cd/CDTextDecoder.h"
#include "devices/recorder/MMDevice.h"
#include "devices/recorder/SenseCode.h"
#include "foundation/KLogger.h"
#include "foundation/ResultCode.h"

namespace {

constexpr uint8_t kTocFormatCDText = 5;
constexpr uint32_t kMaxAllocation = 0xFFFF;  // the 16-bit allocation length of READ TOC
constexpr uint32_t kHeaderSize = 4;

}  // namespace

int ReadDiscCDText(DrvLib::MMDevice* device, std::vector<CDTextTrackInfo>& out)
{
    if (device == nullptr)
        return Result::BadParameter;
    uint8_t header[kHeaderSize] = {};
    DrvLib::CommandBuffer probe(header, sizeof header);
    if (!device->ReadTOC(kTocFormatCDText, &probe, 0, false, 0))
        return DrvLib::LastSenseResult(*device);
    const uint32_t dataLength = uint32_t{header[0]} << 8 | header[1];  // bytes after the length field
    if (dataLength == 0)
        return 0;
    if (dataLength < 2) {
        KLogLevel(1, "CD-Text: the drive reports a data length of %u", dataLength);
        return Result::CDTextNotFound;
    }

    const uint32_t allocation = std::min(dataLength + 2, kMaxAllocation);
    std::vector<uint8_t> reply(allocation);
    DrvLib::CommandBuffer buffer(reply.data(), allocation);
    if (!device->ReadTOC(kTocFormatCDText, &buffer, 0, false, 0))
        return DrvLib::LastSenseResult(*device);
    // Only the bytes the drive really sent, and no more than it announced.
    const uint32_t received = std::min({buffer.transferred, allocation, dataLength + 2});
    CDTextDecoder decoder;
    if (received > kHeaderSize)
        decoder.AddPacks(reply.data() + kHeaderSize, received - kHeaderSize);
    if (!decoder.IsComplete()) {
        KLogLevel(1, "CD-Text: %u bytes of packs do not form a complete block",
                  received > kHeaderSize ? received - kHeaderSize : 0);
        return Result::CDTextNotFound;
    }
    out = decoder.GetTrackInfos();
    return 0;
}
