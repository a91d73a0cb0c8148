/*
 * Asks the drive for the CD-Text packs, drops the 4-byte header in front of them and feeds the
 * rest to a CDTextDecoder. The caller's out is assigned at the very end, once the decoder has a
 * complete block; the returns before that leave it as it was.
 */
#include "devices/cd/ReadDiscCDText.h"

#include "devices/cd/CDTextDecoder.h"
#include "devices/mmc/ExactLengthRead.h"
#include "devices/recorder/MMDevice.h"
#include "devices/recorder/SenseCode.h"
#include "foundation/ByteOrder.h"
#include "foundation/KLogger.h"
#include "foundation/ResultCode.h"

namespace {

constexpr uint8_t kTocFormatCDText = 5;
constexpr uint32_t kHeaderSize = 4;

}  // namespace

int ReadDiscCDText(DrvLib::MMDevice* device, std::vector<CDTextTrackInfo>& out)
{
    if (device == nullptr)
        return Result::BadParameter;
    std::vector<uint8_t> reply;  // the header, then the packs, as far as the drive declared and sent them
    if (!DrvLib::ReadTOCWhole(*device, kTocFormatCDText, 0, false, 0, reply))
        return DrvLib::LastSenseResult(*device);
    const uint32_t dataLength = reply.size() < 2 ? 0 : LoadBE16(reply.data());  // bytes after the length field
    if (dataLength == 0)
        return 0;
    // A length of 1 cannot even cover the two header bytes that follow the length field.
    if (dataLength < 2) {
        KLogLevel(LogLevel::Normal, "CD-Text: the drive reports a data length of %u", dataLength);
        return Result::CDTextNotFound;
    }

    const uint32_t received = static_cast<uint32_t>(reply.size());
    CDTextDecoder decoder;
    // Without this test a reply of 3 bytes would make the unsigned difference wrap to 4294967295.
    if (received > kHeaderSize)
        decoder.AddPacks(reply.data() + kHeaderSize, received - kHeaderSize);
    if (!decoder.IsComplete()) {
        KLogLevel(LogLevel::Normal, "CD-Text: %u bytes of packs do not form a complete block",
                  received > kHeaderSize ? received - kHeaderSize : 0);
        return Result::CDTextNotFound;
    }
    out = decoder.GetTrackInfos();
    return 0;
}
