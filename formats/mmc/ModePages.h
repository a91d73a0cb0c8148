// The mode pages the library reads and writes, declared at their standard
// positions: the mode parameter header of MODE SENSE/SELECT (10), Write
// Parameters (05h), Read/Write Error Recovery (01h) and the CD/DVD
// Capabilities record (header and page 2Ah). The pages cross the recorder
// interface as fixed records: 05h and 01h from their page code on, 2Ah
// behind its mode header with its 16-bit fields in host byte order.
#pragma once

#include <cstddef>
#include <cstdint>

class KString;

namespace DrvLib {

// Mode parameter header (10) (SPC-4 7.5.5) and the first two bytes of every
// page (SPC-4 7.5.7).
struct ModeHeader {
    static constexpr size_t kSize = 8;
    static constexpr size_t kDataLength = 0;             // 0-1: reserved in MODE SELECT
    static constexpr size_t kBlockDescriptorLength = 6;  // 6-7: the descriptors between header and page
    static constexpr size_t kPageCode = 0;               // in the page: PS 7, SPF 6, code 5-0
    static constexpr size_t kPageLength = 1;             // the bytes after this one
};

// Write Parameters page 05h (MMC-6 7.5.4), 56 bytes from the page code.
class WriteParametersPage {
public:
    static constexpr size_t kSize = 56;
    static constexpr uint8_t kCode = 0x05;

    // Positions.
    static constexpr size_t kWriteMode = 2;      // BUFE 6, LS_V 5, test write 4, write type 3-0 (7 reserved)
    static constexpr size_t kTrackMode = 3;      // multi-session 7-6, FP 5, copy 4, track mode 3-0
    static constexpr size_t kDataBlockType = 4;  // 3-0 (7-4 reserved)
    static constexpr size_t kLinkSize = 5;
    static constexpr size_t kApplicationCode = 7;  // host application code 5-0
    static constexpr size_t kSessionFormat = 8;
    static constexpr size_t kPacketSize = 10;  // 10-13, big-endian
    static constexpr size_t kAudioPause = 14;  // 14-15, big-endian
    static constexpr size_t kMcn = 16;         // 16-31: MCVAL 7 of byte 16, the 13 digits
    static constexpr size_t kIsrc = 32;        // 32-47: TCVAL 7 of byte 32, the 12 characters
    static constexpr size_t kCodeFieldSize = 16;

    // Write types.
    static constexpr uint8_t kPacket = 0;
    static constexpr uint8_t kTrackAtOnce = 1;
    static constexpr uint8_t kSessionAtOnce = 2;
    static constexpr uint8_t kRaw = 3;
    static constexpr uint8_t kLayerJump = 4;

    uint8_t raw[kSize] = {};

    bool BufferUnderrunProtection() const { return (raw[kWriteMode] & 0x40) != 0; }
    bool LinkSizeValid() const { return (raw[kWriteMode] & 0x20) != 0; }
    bool TestWrite() const { return (raw[kWriteMode] & 0x10) != 0; }
    uint8_t WriteType() const { return WriteTypeOf(raw); }
    // The write type of a page the recorder interface hands over.
    static uint8_t WriteTypeOf(const uint8_t* page) { return page[kWriteMode] & 0x0F; }
    uint8_t MultiSession() const { return raw[kTrackMode] >> 6; }
    bool FixedPacket() const { return (raw[kTrackMode] & 0x20) != 0; }
    bool Copy() const { return (raw[kTrackMode] & 0x10) != 0; }
    uint8_t TrackMode() const { return raw[kTrackMode] & 0x0F; }
    uint8_t DataBlockType() const { return raw[kDataBlockType] & 0x0F; }
    uint8_t LinkSize() const { return raw[kLinkSize]; }
    uint8_t SessionFormat() const { return raw[kSessionFormat]; }
    uint32_t PacketSize() const;
    uint16_t AudioPauseLength() const;
    // The MCN or ISRC characters, empty when the field's valid bit is clear.
    KString Mcn() const;
    KString Isrc() const;

    // Byte 2 below its reserved bit 7, which stays.
    void SetWriteMode(bool bufferUnderrunProtection, bool linkSizeValid, bool testWrite, uint8_t writeType);
    // The write type alone; BUFE, LS_V and test write stay.
    void SetWriteType(uint8_t writeType);
    void SetBufferUnderrunProtection(bool on) { SetBit(kWriteMode, 0x40, on); }
    void SetTestWrite(bool on) { SetBit(kWriteMode, 0x10, on); }
    // Byte 3 whole.
    void SetTrackMode(uint8_t multiSession, bool fixedPacket, bool copy, uint8_t trackMode);
    // Byte 4 whole: the reserved bits are sent as zero.
    void SetDataBlockType(uint8_t type) { raw[kDataBlockType] = type & 0x0F; }
    void SetLinkSize(uint8_t size) { raw[kLinkSize] = size; }
    void SetSessionFormat(uint8_t format) { raw[kSessionFormat] = format; }
    void SetPacketSize(uint32_t size);
    void SetAudioPauseLength(uint16_t frames);
    // Reserved bits of bytes 2 and 4, the reserved bytes 6 and 9 and the host
    // application code (7) to zero.
    void ClearReservedAndApplicationCode();
    // An MCN of 13 or an ISRC of 12 printable ASCII characters with its valid
    // bit, or the field cleared for an empty text; false (the field cleared)
    // for any other text.
    bool SetMcn(const KString& mcn) { return SetCode(kMcn, mcn, 13); }
    bool SetIsrc(const KString& isrc) { return SetCode(kIsrc, isrc, 12); }

private:
    void SetBit(size_t at, uint8_t mask, bool on)
    {
        raw[at] = static_cast<uint8_t>(on ? raw[at] | mask : raw[at] & ~mask);
    }
    bool SetCode(size_t at, const KString& text, int length);
    KString Code(size_t at, int length) const;
};

// Read/Write Error Recovery page 01h (MMC-6 7.3.4), 12 bytes from the page code.
class ErrorRecoveryPage {
public:
    static constexpr size_t kSize = 12;
    static constexpr size_t kFlags = 2;  // AWRE 7, ARRE 6, TB 5, RC 4, PER 2, DTE 1, DCR 0
    static constexpr size_t kReadRetryCount = 3;
    static constexpr uint8_t kPER = 0x04;
    static constexpr uint8_t kDTE = 0x02;
    static constexpr uint8_t kDCR = 0x01;
    static constexpr uint8_t kLowBits = 0x0F;  // below AWRE, ARRE, TB and RC

    uint8_t raw[kSize] = {};

    uint8_t Flags() const { return raw[kFlags]; }
    uint8_t ReadRetryCount() const { return raw[kReadRetryCount]; }
    void SetFlags(uint8_t flags) { raw[kFlags] = flags; }
    void SetReadRetryCount(uint8_t count) { raw[kReadRetryCount] = count; }
};

// The CD/DVD Capabilities and Mechanical Status page 2Ah (MMC-3 5.5.10) as
// the recorder interface hands it on: behind its 8-byte mode parameter
// header, 44 bytes in all, its 16-bit fields in host byte order. Page
// positions count from the page code.
class CapabilitiesRecord {
public:
    static constexpr size_t kSize = 44;
    static constexpr size_t kPageOffset = ModeHeader::kSize;
    static constexpr uint8_t kCode = 0x2A;

    static constexpr size_t kReadCapabilities = 2;   // DVD-RAM 5, DVD-R 4, DVD-ROM 3, CD-RW 1, CD-R 0
    static constexpr size_t kWriteCapabilities = 3;  // DVD-RAM 5, DVD-R 4, test write 2, CD-RW 1, CD-R 0
    static constexpr size_t kFeatures = 4;           // BUF 7, multi-session 6
    static constexpr size_t kMechanism = 6;          // loading mechanism type 7-5
    static constexpr size_t kMaxReadSpeed = 8;       // 8-9, host order as each 16-bit field below
    static constexpr size_t kVolumeLevels = 10;
    static constexpr size_t kBufferSize = 12;  // KB
    static constexpr size_t kCurrentReadSpeed = 14;
    static constexpr size_t kMaxWriteSpeed = 18;
    static constexpr size_t kCurrentWriteSpeed = 20;
    static constexpr size_t kCopyManagementRevision = 22;
    static constexpr size_t kSelectedWriteSpeed = 28;

    uint8_t raw[kSize] = {};

    uint8_t PageCode() const { return raw[kPageOffset + ModeHeader::kPageCode] & 0x3F; }
    uint8_t PageByte(size_t at) const { return raw[kPageOffset + at]; }
    void SetPageByte(size_t at, uint8_t value) { raw[kPageOffset + at] = value; }
    uint16_t PageField(size_t at) const;  // a host-order 16-bit field of the page
    void SetPageField(size_t at, uint16_t value);
    uint8_t LoadingMechanism() const { return PageByte(kMechanism) >> 5; }

    // The big-endian 16-bit fields of a MODE SENSE reply as the drive sent
    // it (header and page), in host order.
    static void FromWire(uint8_t* record);
};

}  // namespace DrvLib
