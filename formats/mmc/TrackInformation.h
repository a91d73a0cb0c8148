// TrackInformation: the reply of READ TRACK INFORMATION (MMC-6 6.27.3) as
// the recorder interface hands it on: 38 bytes at the standard's positions,
// the data length (0-1) and the six addresses and sizes (8-31) in host byte
// order. A drive sends them big-endian; FromWire turns a reply as the drive
// sent it into this record. The media queries read it; the recorders that
// answer from their own state write it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace DrvLib {

class TrackInformation {
public:
    static constexpr size_t kSize = 38;

    // Positions (MMC-6 6.27.3).
    static constexpr size_t kLength = 0;         // 0-1, host order
    static constexpr size_t kTrackLsb = 2;       // track number; MSB at 32
    static constexpr size_t kSessionLsb = 3;     // session number; MSB at 33
    static constexpr size_t kTrackMode = 5;      // damage 5, copy 4, track mode 3-0 (the CD control nibble)
    static constexpr size_t kDataMode = 6;       // RT 7, blank 6, packet 5, FP 4, data mode 3-0
    static constexpr size_t kValid = 7;          // LRA_V 1, NWA_V 0
    static constexpr size_t kStart = 8;          // 8-11, host order, as each 32-bit field below
    static constexpr size_t kNextWritable = 12;  // 12-15
    static constexpr size_t kFreeBlocks = 16;    // 16-19
    static constexpr size_t kPacketSize = 20;    // 20-23: fixed packet size or blocking factor
    static constexpr size_t kTrackSize = 24;     // 24-27
    static constexpr size_t kLastRecorded = 28;  // 28-31
    static constexpr size_t kTrackMsb = 32;
    static constexpr size_t kSessionMsb = 33;

    // The track number of the invisible (incomplete) track (MMC-6 6.27.2.2).
    static constexpr uint32_t kInvisibleTrack = 0xFF;
    // Address types of the command: LBA, track number, session number.
    static constexpr uint8_t kByAddress = 0;
    static constexpr uint8_t kByTrack = 1;
    static constexpr uint8_t kBySession = 2;

    uint8_t raw[kSize] = {};

    uint16_t Length() const;
    uint16_t TrackNumber() const { return static_cast<uint16_t>(raw[kTrackLsb] | raw[kTrackMsb] << 8); }
    uint16_t SessionNumber() const { return static_cast<uint16_t>(raw[kSessionLsb] | raw[kSessionMsb] << 8); }
    uint8_t TrackMode() const { return raw[kTrackMode] & 0x0F; }
    bool IsData() const { return (raw[kTrackMode] & 0x04) != 0; }
    uint8_t DataMode() const { return raw[kDataMode] & 0x0F; }
    bool NextWritableValid() const { return (raw[kValid] & 0x01) != 0; }  // NWA_V
    bool LastRecordedValid() const { return (raw[kValid] & 0x02) != 0; }  // LRA_V
    uint32_t Start() const { return Field(kStart); }
    uint32_t NextWritable() const { return Field(kNextWritable); }
    uint32_t FreeBlocks() const { return Field(kFreeBlocks); }
    uint32_t PacketSize() const { return Field(kPacketSize); }
    uint32_t Size() const { return Field(kTrackSize); }
    uint32_t LastRecorded() const { return Field(kLastRecorded); }

    void SetLength(uint16_t length);
    void SetTrackNumber(uint16_t track);
    void SetSessionNumber(uint16_t session);
    // The low nibble of byte 5; the bits above stay.
    void SetTrackMode(uint8_t mode)
    {
        raw[kTrackMode] = static_cast<uint8_t>((raw[kTrackMode] & 0xF0) | (mode & 0x0F));
    }
    void SetDataMode(uint8_t mode) { raw[kDataMode] = static_cast<uint8_t>((raw[kDataMode] & 0xF0) | (mode & 0x0F)); }
    void SetValid(bool nextWritable, bool lastRecorded)
    {
        raw[kValid] =
                static_cast<uint8_t>((raw[kValid] & 0xFC) | (lastRecorded ? 0x02 : 0) | (nextWritable ? 0x01 : 0));
    }
    void SetStart(uint32_t v) { SetField(kStart, v); }
    void SetNextWritable(uint32_t v) { SetField(kNextWritable, v); }
    void SetFreeBlocks(uint32_t v) { SetField(kFreeBlocks, v); }
    void SetPacketSize(uint32_t v) { SetField(kPacketSize, v); }
    void SetSize(uint32_t v) { SetField(kTrackSize, v); }
    void SetLastRecorded(uint32_t v) { SetField(kLastRecorded, v); }

    uint32_t Field(size_t at) const;  // a host-order 32-bit field
    void SetField(size_t at, uint32_t value);

    // The big-endian fields of a reply as a drive sent it, in host order.
    static void FromWire(uint8_t* reply);
};

}  // namespace DrvLib
