/*
 * Reads replies that declare their own length in two steps, a short header probe and then a
 * request for the full size.
 */
#include "devices/mmc/ExactLengthRead.h"

#include "devices/recorder/MMDevice.h"
#include "formats/mmc/ReplyView.h"

#include <algorithm>

namespace DrvLib {

bool ReadExactLength(const std::function<bool(CommandBuffer*)>& send, uint32_t lengthFieldSize,
                     std::vector<uint8_t>& reply, uint32_t maxLength)
{
    reply.clear();
    const uint32_t headerSize = std::min(lengthFieldSize == 4 ? 8u : 4u, maxLength);
    std::vector<uint8_t> header(headerSize, 0);
    CommandBuffer probe(header.data(), headerSize);
    if (!send(&probe))
        return false;
    const ReplyView head(header.data(), probe.transferred);
    if (!head.Has(0, lengthFieldSize))
        return true;  // not even a length: nothing to read
    // The field does not count itself, so its size is added: a table of contents of 99 tracks
    // declares 802 and takes 804 bytes. The 64-bit sum cannot wrap for a large 4-byte length.
    const uint64_t declared = uint64_t(lengthFieldSize == 4 ? head.Get32(0) : head.Get16(0)) + lengthFieldSize;
    const uint32_t wanted = static_cast<uint32_t>(std::min<uint64_t>(declared, maxLength));
    // The probe already holds the whole reply, so no second command is sent.
    if (wanted <= probe.transferred) {
        reply.assign(header.begin(), header.begin() + wanted);
        return true;
    }
    reply.assign(wanted, 0);
    CommandBuffer whole(reply.data(), wanted);
    if (!send(&whole)) {
        reply.clear();
        return false;
    }
    // Drops the zero fill behind a short transfer, so the size of reply counts only received
    // bytes.
    reply.resize(std::min(whole.transferred, wanted));
    return true;
}

bool ReadTOCWhole(MMDevice& device, uint8_t format, uint8_t trackOrSession, bool msf, uint8_t control,
                  std::vector<uint8_t>& reply)
{
    return ReadExactLength(
            [&](CommandBuffer* buffer) { return device.ReadTOC(format, buffer, trackOrSession, msf, control); }, 2,
            reply);
}

}  // namespace DrvLib
