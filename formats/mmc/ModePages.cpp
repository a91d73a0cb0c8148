/*
 * Reads and edits the write parameters page and the capabilities record directly in their raw
 * bytes. The write parameters page holds its 16-bit and 32-bit numbers big-endian throughout,
 * whereas the capabilities record is read in host order and a big-endian one must pass through
 * FromWire before PageField is used. MCN and ISRC share one layout, a valid bit followed by the
 * text, which Code reads and SetCode writes.
 */
#include "formats/mmc/ModePages.h"

#include "foundation/ByteOrder.h"
#include "foundation/KString.h"

#include <cstring>

namespace DrvLib {

uint32_t WriteParametersPage::PacketSize() const { return LoadBE32(raw + kPacketSize); }

uint16_t WriteParametersPage::AudioPauseLength() const { return LoadBE16(raw + kAudioPause); }

KString WriteParametersPage::Mcn() const { return Code(kMcn, 13); }

KString WriteParametersPage::Isrc() const { return Code(kIsrc, 12); }

void WriteParametersPage::SetWriteMode(bool bufferUnderrunProtection, bool linkSizeValid, bool testWrite,
                                       uint8_t writeType)
{
    raw[kWriteMode] = static_cast<uint8_t>((raw[kWriteMode] & 0x80) | (bufferUnderrunProtection ? 0x40 : 0) |
                                           (linkSizeValid ? 0x20 : 0) | (testWrite ? 0x10 : 0) | (writeType & 0x0F));
}

void WriteParametersPage::SetWriteType(uint8_t writeType)
{
    raw[kWriteMode] = static_cast<uint8_t>((raw[kWriteMode] & 0xF0) | (writeType & 0x0F));
}

void WriteParametersPage::SetTrackMode(uint8_t multiSession, bool fixedPacket, bool copy, uint8_t trackMode)
{
    // The whole byte is replaced, unlike in SetWriteMode, so no old bit survives: multi-session 3,
    // copy set and track mode 4 give 0xC0 | 0x10 | 0x04 = 0xD4.
    raw[kTrackMode] = static_cast<uint8_t>((multiSession & 0x03) << 6 | (fixedPacket ? 0x20 : 0) | (copy ? 0x10 : 0) |
                                           (trackMode & 0x0F));
}

void WriteParametersPage::SetPacketSize(uint32_t size) { StoreBE32(raw + kPacketSize, size); }

void WriteParametersPage::SetAudioPauseLength(uint16_t frames) { StoreBE16(raw + kAudioPause, frames); }

void WriteParametersPage::ClearReservedAndApplicationCode()
{
    raw[kWriteMode] &= 0x7F;
    raw[kDataBlockType] &= 0x0F;
    raw[6] = 0;
    raw[kApplicationCode] = 0;
    raw[9] = 0;
}

bool WriteParametersPage::SetCode(size_t at, const KString& text, int length)
{
    // Cleared before the checks, so a rejected text leaves the field without a code instead of
    // keeping the old one; an empty text removes the code and counts as success.
    std::memset(raw + at, 0, kCodeFieldSize);
    if (text.IsEmpty())
        return true;
    if (text.GetLength() != length)
        return false;
    for (int i = 0; i < length; ++i) {
        if (text.UnitAt(i) < 0x20 || text.UnitAt(i) > 0x7E)
            return false;
    }
    raw[at] = 0x80;  // MCVAL / TCVAL
    for (int i = 0; i < length; ++i)
        raw[at + 1 + size_t(i)] = static_cast<uint8_t>(text.UnitAt(i));
    return true;
}

KString WriteParametersPage::Code(size_t at, int length) const
{
    if ((raw[at] & 0x80) == 0)
        return KString();
    return KString(reinterpret_cast<const char*>(raw + at + 1), length);
}

uint16_t CapabilitiesRecord::PageField(size_t at) const { return LoadHost16(raw + kPageOffset + at); }

void CapabilitiesRecord::SetPageField(size_t at, uint16_t value) { StoreHost16(raw + kPageOffset + at, value); }

void CapabilitiesRecord::FromWire(uint8_t* record)
{
    // Converted in place: on a little-endian host a second call would swap the fields back.
    for (size_t at : {kMaxReadSpeed, kVolumeLevels, kBufferSize, kCurrentReadSpeed, kMaxWriteSpeed, kCurrentWriteSpeed,
                      kCopyManagementRevision, kSelectedWriteSpeed}) {
        uint8_t* field = record + kPageOffset + at;
        StoreHost16(field, LoadBE16(field));
    }
}

}  // namespace DrvLib
