// DiscInformation: the reply of READ DISC INFORMATION, data type 0 (MMC-6
// 6.22.3), as the recorder interface hands it on: 56 bytes at the standard's
// positions, with the data length (0-1) and the lead-in and lead-out
// addresses (16-19, 20-23) in host byte order. A drive sends them
// big-endian; FromWire turns a reply as the drive sent it into this record.
// The media queries read it; the recorders that answer from their own state
// (image files, several recorders as one) write it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace DrvLib {

class DiscInformation {
public:
    static constexpr size_t kSize = 56;

    // Positions (MMC-6 6.22.3).
    static constexpr size_t kLength = 0;  // 0-1, host order
    static constexpr size_t kStatus = 2;  // data type 7-5, erasable 4, last session 3-2, disc 1-0
    static constexpr size_t kFirstTrackOnDisc = 3;
    static constexpr size_t kSessionsLsb = 4;    // number of sessions; MSB at 9
    static constexpr size_t kFirstTrackLsb = 5;  // first track in the last session; MSB at 10
    static constexpr size_t kLastTrackLsb = 6;   // last track in the last session; MSB at 11
    static constexpr size_t kFlags = 7;          // DID_V 7, DBC_V 6, URU 5, DAC_V 4, Dbit 2, BG format 1-0
    static constexpr size_t kDiscType = 8;
    static constexpr size_t kSessionsMsb = 9;
    static constexpr size_t kFirstTrackMsb = 10;
    static constexpr size_t kLastTrackMsb = 11;
    static constexpr size_t kDiscIdentification = 12;   // 12-15
    static constexpr size_t kLeadInStart = 16;          // 16-19, host order: 00h, M, S, F
    static constexpr size_t kLastPossibleLeadOut = 20;  // 20-23, host order: 00h, M, S, F

    // Disc status (bits 1-0 of byte 2).
    static constexpr uint8_t kDiscEmpty = 0;
    static constexpr uint8_t kDiscIncomplete = 1;
    static constexpr uint8_t kDiscComplete = 2;  // finalized
    static constexpr uint8_t kDiscOther = 3;     // random-access media
    // State of the last session (bits 3-2 of byte 2).
    static constexpr uint8_t kSessionEmpty = 0;
    static constexpr uint8_t kSessionIncomplete = 1;
    static constexpr uint8_t kSessionDamaged = 2;
    static constexpr uint8_t kSessionComplete = 3;

    uint8_t raw[kSize] = {};

    uint16_t Length() const;
    uint8_t DiscStatus() const { return raw[kStatus] & 0x03; }
    uint8_t LastSessionState() const { return (raw[kStatus] >> 2) & 0x03; }
    bool Erasable() const { return (raw[kStatus] & 0x10) != 0; }
    uint8_t FirstTrackOnDisc() const { return raw[kFirstTrackOnDisc]; }
    // Number of sessions (the empty session of an open disc included).
    uint16_t SessionsField() const { return Split(kSessionsLsb, kSessionsMsb); }
    uint16_t FirstTrackField() const { return Split(kFirstTrackLsb, kFirstTrackMsb); }
    // Last track in the last session.
    uint16_t LastTrackField() const { return Split(kLastTrackLsb, kLastTrackMsb); }
    uint8_t Flags() const { return raw[kFlags]; }
    uint8_t BackgroundFormat() const { return raw[kFlags] & 0x03; }
    uint8_t DiscType() const { return raw[kDiscType]; }
    uint32_t LeadInStart() const;
    uint32_t LastPossibleLeadOut() const;

    // The session count and last track number without the empty last session
    // of an open disc: the fields minus 1 when the last session is empty.
    uint16_t RecordedSessions() const;
    uint16_t RecordedLastTrack() const;

    void SetLength(uint16_t length);
    // Byte 2 below the data type, which stays.
    void SetStatus(bool erasable, uint8_t lastSessionState, uint8_t discStatus);
    void SetFirstTrackOnDisc(uint8_t track) { raw[kFirstTrackOnDisc] = track; }
    void SetSessions(uint16_t count) { SetSplit(kSessionsLsb, kSessionsMsb, count); }
    void SetFirstTrack(uint16_t track) { SetSplit(kFirstTrackLsb, kFirstTrackMsb, track); }
    void SetLastTrack(uint16_t track) { SetSplit(kLastTrackLsb, kLastTrackMsb, track); }
    void SetFlags(uint8_t flags) { raw[kFlags] = flags; }
    void SetDiscType(uint8_t type) { raw[kDiscType] = type; }
    void ClearDiscIdentification();
    void SetLeadInStart(uint32_t address);
    void SetLastPossibleLeadOut(uint32_t address);

    // The big-endian fields of a reply as a drive sent it, in host order.
    static void FromWire(uint8_t* reply);

private:
    uint16_t Split(size_t lsb, size_t msb) const { return static_cast<uint16_t>(raw[lsb] | raw[msb] << 8); }
    void SetSplit(size_t lsb, size_t msb, uint16_t value)
    {
        raw[lsb] = static_cast<uint8_t>(value);
        raw[msb] = static_cast<uint8_t>(value >> 8);
    }
};

}  // namespace DrvLib
