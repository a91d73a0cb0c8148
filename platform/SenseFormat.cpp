#include "platform/SenseFormat.h"

#include <algorithm>
#include <cstring>

namespace Platform {

namespace {

// Descriptor types of SPC-4 4.5.2.
constexpr uint8_t kInformationDescriptor = 0x00;
constexpr uint8_t kCommandSpecificDescriptor = 0x01;
constexpr uint8_t kSenseKeySpecificDescriptor = 0x02;
constexpr uint8_t kFieldReplaceableUnitDescriptor = 0x03;
constexpr uint8_t kStreamCommandsDescriptor = 0x04;
constexpr uint8_t kProgressIndicationDescriptor = 0x0A;

// The low four bytes of an 8-byte big-endian field at p; *fits says whether
// the high four bytes were zero.
void CopyLow32(const uint8_t* p, uint8_t* out, bool* fits)
{
    *fits = p[0] == 0 && p[1] == 0 && p[2] == 0 && p[3] == 0;
    std::memcpy(out, p + 4, 4);
}

size_t ConvertDescriptorSense(const uint8_t* raw, size_t length, uint8_t* out)
{
    // Header (SPC-4 4.5.2.1): byte 1 sense key, 2 ASC, 3 ASCQ, 7 additional length.
    out[0] = raw[0] == 0x73 ? 0x71 : 0x70;
    out[2] = length > 1 ? (raw[1] & 0x0F) : 0;
    out[7] = static_cast<uint8_t>(kFixedSenseLength - 8);
    out[12] = length > 2 ? raw[2] : 0;
    out[13] = length > 3 ? raw[3] : 0;
    if (length <= 8)
        return kFixedSenseLength;
    const size_t end = std::min(length, size_t{8} + raw[7]);
    bool haveSenseKeySpecific = false;
    for (size_t at = 8; at + 2 <= end;) {
        const uint8_t type = raw[at];
        const size_t size = size_t{2} + raw[at + 1];
        if (at + size > end)
            break;  // a descriptor cut short: keep what came before it
        const uint8_t* d = raw + at;
        bool fits = false;
        switch (type) {
        case kInformationDescriptor:  // SPC-4 4.5.2.2: VALID in byte 2, 8-byte field at 4
            if (size >= 12) {
                CopyLow32(d + 4, out + 3, &fits);
                if ((d[2] & 0x80) && fits)
                    out[0] |= 0x80;
                else
                    std::memset(out + 3, 0, 4);
            }
            break;
        case kCommandSpecificDescriptor:  // 4.5.2.3: 8-byte field at 4
            if (size >= 12)
                CopyLow32(d + 4, out + 8, &fits);
            break;
        case kSenseKeySpecificDescriptor:  // 4.5.2.4: SKSV and 3 bytes at 4
            if (size >= 7) {
                std::memcpy(out + 15, d + 4, 3);
                haveSenseKeySpecific = true;
            }
            break;
        case kFieldReplaceableUnitDescriptor:  // 4.5.2.5: code at byte 3
            if (size >= 4)
                out[14] = d[3];
            break;
        case kStreamCommandsDescriptor:  // 4.5.2.6: FILEMARK, EOM, ILI in byte 3
            if (size >= 4)
                out[2] |= d[3] & 0xE0;
            break;
        case kProgressIndicationDescriptor:  // 4.5.2.7: progress at bytes 6-7
            // Only for the sense of this reply; the fixed form carries the
            // progress of a NOT READY reply in the sense-key specific bytes.
            // (Byte 2 may already hold the stream bits of an earlier descriptor.)
            if (size >= 8 && !haveSenseKeySpecific && (d[2] & 0x0F) == (out[2] & 0x0F) && d[3] == out[12] &&
                d[4] == out[13]) {
                out[15] = 0x80;
                out[16] = d[6];
                out[17] = d[7];
            }
            break;
        default:
            break;
        }
        at += size;
    }
    return kFixedSenseLength;
}

}  // namespace

size_t ToFixedSense(const uint8_t* raw, size_t length, uint8_t* fixed, size_t fixedSize)
{
    if (fixed == nullptr || fixedSize == 0)
        return 0;
    std::memset(fixed, 0, fixedSize);
    if (raw == nullptr || length == 0)
        return 0;
    const uint8_t code = raw[0] & 0x7F;
    if (code == 0x70 || code == 0x71) {
        const size_t n = std::min(length, fixedSize);
        std::memcpy(fixed, raw, n);
        return n;
    }
    if ((code == 0x72 || code == 0x73) && fixedSize >= kFixedSenseLength)
        return ConvertDescriptorSense(raw, length, fixed);
    return 0;
}

}  // namespace Platform
