// The on-disc structures of ISO 9660 (ECMA-119), the System Use Sharing
// Protocol (SUSP 1.12), Rock Ridge (RRIP 1.12), Joliet and El Torito 1.0:
// the byte positions, sizes and fixed values that the image builder, the
// importers of existing sessions and the content detection share, and
// bounded views of a directory record and of the entries of a system-use
// area.
//
// Everything read from a disc is outside data: the views check that a record
// or an entry lies whole inside the bytes that were really read before any
// of its fields is looked at.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "foundation/ByteOrder.h"

namespace DrvLib::ISOLayout {

constexpr std::uint32_t kSectorSize = 2048;

// ECMA-119 6.2.1: the system area, the first 16 sectors of a session; 8.1:
// the volume descriptors start behind it.
constexpr std::uint32_t kSystemAreaSectors = 16;
constexpr std::uint32_t kFirstDescriptor = kSystemAreaSectors;
constexpr std::uint8_t kBootRecord = 0;
constexpr std::uint8_t kPrimaryDescriptor = 1;
constexpr std::uint8_t kSupplementaryDescriptor = 2;
constexpr std::uint8_t kSetTerminator = 255;

// ECMA-119 8.4 (and 8.5 for the supplementary descriptor).
constexpr std::size_t kDescType = 0;
constexpr std::size_t kDescStandardId = 1;  // kStandardIdentifier
constexpr std::size_t kDescVersion = 6;     // kDescriptorVersion
constexpr std::size_t kDescSystemId = 8;    // 32 bytes
constexpr std::size_t kDescVolumeId = 40;   // 32 bytes
constexpr std::size_t kDescVolumeSpaceSize = 80;
constexpr std::size_t kDescEscapeSequences = 88;  // supplementary descriptor only
constexpr std::size_t kDescVolumeSetSize = 120;
constexpr std::size_t kDescVolumeSequence = 124;
constexpr std::size_t kDescBlockSize = 128;
constexpr std::size_t kDescPathTableSize = 132;
constexpr std::size_t kDescTypeLPathTable = 140;
constexpr std::size_t kDescTypeMPathTable = 148;
constexpr std::size_t kDescRootRecord = 156;   // the root directory record, kRootRecordSize bytes
constexpr std::size_t kDescVolumeSetId = 190;  // 128 bytes
constexpr std::size_t kDescPublisherId = 318;
constexpr std::size_t kDescPreparerId = 446;
constexpr std::size_t kDescApplicationId = 574;
constexpr std::size_t kDescCopyrightFileId = 702;  // 37 bytes
constexpr std::size_t kDescAbstractFileId = 739;
constexpr std::size_t kDescBibliographicFileId = 776;
constexpr std::size_t kDescCreationDate = 813;  // 17-byte dates, ECMA-119 8.4.26.1
constexpr std::size_t kDescModificationDate = 830;
constexpr std::size_t kDescExpirationDate = 847;
constexpr std::size_t kDescEffectiveDate = 864;
constexpr std::size_t kDescStructureVersion = 881;
constexpr std::size_t kDescApplicationUse = 883;  // 512 bytes
// Widths of the descriptor's text fields.
constexpr std::size_t kDescSystemIdSize = 32;
constexpr std::size_t kDescVolumeIdSize = 32;
constexpr std::size_t kDescEscapeSequencesSize = 32;
constexpr std::size_t kDescLongIdSize = 128;  // volume set, publisher, preparer and application
constexpr std::size_t kDescFileIdSize = 37;   // copyright, abstract and bibliographic file
constexpr std::size_t kRootRecordSize = 34;
constexpr char kStandardIdentifier[] = "CD001";
constexpr std::size_t kStandardIdentifierSize = 5;
constexpr std::uint8_t kDescriptorVersion = 1;
constexpr std::uint8_t kFileStructureVersion = 1;  // ECMA-119 8.4.31

// The first eight bytes of a volume descriptor of the type: type, standard
// identifier, version and the unused byte 7 (ECMA-119 8.4.1 to 8.4.4; a
// boot record's system identifier starts at byte 7).
constexpr std::array<std::uint8_t, 8> DescriptorHead(std::uint8_t type)
{
    std::array<std::uint8_t, 8> head{};
    head[kDescType] = type;
    for (std::size_t i = 0; i < kStandardIdentifierSize; ++i)
        head[kDescStandardId + i] = static_cast<std::uint8_t>(kStandardIdentifier[i]);
    head[kDescVersion] = kDescriptorVersion;
    return head;
}

// Joliet: the escape sequences of a supplementary descriptor (ECMA-119
// 8.5.6) that name UCS-2 level 1, 2 and 3.
constexpr std::size_t kJolietEscapeSize = 3;
constexpr char kJolietEscapes[3][kJolietEscapeSize + 1] = {"%/@", "%/C", "%/E"};

// A sector whose system identifier field (or the byte behind its start)
// reads "EMPTY MEDIA": what some drives answer for the sectors of a blank
// disc.
inline bool NamesEmptyMedium(const std::uint8_t* sector)
{
    constexpr char kEmptyMedia[] = "EMPTY MEDIA";
    constexpr std::size_t n = sizeof kEmptyMedia - 1;
    return std::memcmp(sector + kDescSystemId, kEmptyMedia, n) == 0 ||
           std::memcmp(sector + kDescSystemId + 1, kEmptyMedia, n) == 0;
}

// El Torito 1.0 2.0: the boot record volume descriptor names the boot system
// and points at the catalog.
constexpr std::size_t kBootSystemId = 7;
constexpr std::size_t kBootCatalogPointer = 71;
constexpr char kElToritoSystemId[] = "EL TORITO SPECIFICATION";
// El Torito 1.0 2.1-2.2: the validation entry (bytes 0-31) and the initial
// entry (bytes 32-63) of the catalog's first sector.
constexpr std::size_t kCatEntrySize = 32;
constexpr std::size_t kCatHeaderId = 0;
constexpr std::uint8_t kValidationHeaderId = 1;
constexpr std::size_t kCatPlatformId = 1;
constexpr std::size_t kCatIdString = 4;  // 24 bytes
constexpr std::size_t kCatIdStringSize = 24;
constexpr std::size_t kCatChecksum = 28;  // the 16-bit words of the entry sum to 0
constexpr std::size_t kCatKey = 30;       // kCatKeyBytes
constexpr std::uint8_t kCatKeyBytes[2] = {0x55, 0xAA};
constexpr std::size_t kCatBootIndicator = 32;
constexpr std::size_t kCatMediaType = 33;
constexpr std::size_t kCatLoadSegment = 34;
constexpr std::size_t kCatSystemType = 36;
constexpr std::size_t kCatSectorCount = 38;
constexpr std::size_t kCatLoadRba = 40;
constexpr std::uint8_t kBootable = 0x88;
// El Torito counts the boot image in 512-byte virtual sectors.
constexpr std::uint32_t kVirtualSectorSize = 512;

// ECMA-119 9.1: directory record.
constexpr std::size_t kRecLength = 0;
constexpr std::size_t kRecExtent = 2;       // both-endian; the little-endian half
constexpr std::size_t kRecDataLength = 10;  // both-endian; the little-endian half
constexpr std::size_t kRecDate = 18;        // 7 bytes, ECMA-119 9.1.5
constexpr std::size_t kRecFlags = 25;
constexpr std::size_t kRecVolumeSequence = 28;  // both-endian 16-bit
constexpr std::size_t kRecIdLength = 32;
constexpr std::size_t kRecId = 33;
constexpr std::size_t kRecFixedSize = 33;
constexpr std::size_t kRecDateSize = 7;
// ECMA-119 6.8.2.2: the identifiers of a directory's own record and of its
// parent's.
constexpr std::uint8_t kSelfId = 0x00;
constexpr std::uint8_t kParentId = 0x01;
// ECMA-119 9.1.5: the fields of the 7-byte recording date (years since
// 1900, month, day, hour, minute, second, offset from GMT in 15-minute
// units).
constexpr std::size_t kDateYear = 0;
constexpr std::size_t kDateMonth = 1;
constexpr std::size_t kDateDay = 2;
constexpr std::size_t kDateHour = 3;
constexpr std::size_t kDateMinute = 4;
constexpr std::size_t kDateSecond = 5;
constexpr std::size_t kDateOffset = 6;
// ECMA-119 8.4.26.1: the 17-byte date: digits of year (4), month, day,
// hour, minute, second and hundredths (2 each), then the offset byte.
constexpr std::size_t kLongDateYear = 0;
constexpr std::size_t kLongDateMonth = 4;
constexpr std::size_t kLongDateDay = 6;
constexpr std::size_t kLongDateHour = 8;
constexpr std::size_t kLongDateMinute = 10;
constexpr std::size_t kLongDateSecond = 12;
constexpr std::size_t kLongDateOffset = 16;
// ECMA-119 9.4: path table record (length of identifier, extended
// attribute record length, extent, parent directory number, identifier and
// a pad byte behind an odd identifier).
constexpr std::size_t kPathIdLength = 0;
constexpr std::size_t kPathExtent = 2;
constexpr std::size_t kPathParent = 6;
constexpr std::size_t kPathId = 8;
constexpr std::size_t kPathFixedSize = 8;
// ECMA-119 9.1.6 file flags.
constexpr std::uint8_t kFlagHidden = 0x01;
constexpr std::uint8_t kFlagDirectory = 0x02;
constexpr std::uint8_t kFlagAssociated = 0x04;
constexpr std::uint8_t kFlagMultiExtent = 0x80;

// True when the sector is a volume descriptor ("CD001" at byte 1).
inline bool IsVolumeDescriptor(const std::uint8_t* sector)
{
    return std::memcmp(sector + kDescStandardId, kStandardIdentifier, kStandardIdentifierSize) == 0;
}

// A directory record inside the bytes of one sector. Valid only when the
// record lies whole inside them and is long enough for its identifier.
class DirectoryRecord {
public:
    DirectoryRecord(const std::uint8_t* bytes, std::size_t size, std::size_t offset)
    {
        if (bytes == nullptr || offset >= size || size - offset < kRecFixedSize)
            return;
        const std::uint8_t* r = bytes + offset;
        const std::size_t length = r[kRecLength];
        if (length < kRecFixedSize || length > size - offset)
            return;
        if (kRecFixedSize + r[kRecIdLength] > length)
            return;
        record_ = r;
    }

    bool IsValid() const { return record_ != nullptr; }
    std::size_t Length() const { return record_[kRecLength]; }
    std::uint32_t Extent() const { return LoadLE32(record_ + kRecExtent); }
    std::uint32_t DataLength() const { return LoadLE32(record_ + kRecDataLength); }
    std::uint8_t Flags() const { return record_[kRecFlags]; }
    const std::uint8_t* Date() const { return record_ + kRecDate; }
    const std::uint8_t* Identifier() const { return record_ + kRecId; }
    std::size_t IdentifierLength() const { return record_[kRecIdLength]; }
    // The records of the directory itself (identifier 00h) and of its parent (01h).
    bool IsSelfOrParent() const
    {
        return IdentifierLength() == 1 && (record_[kRecId] == kSelfId || record_[kRecId] == kParentId);
    }
    // ECMA-119 9.1.13: the system-use area follows the identifier and, when
    // the identifier's length is even, one pad byte.
    std::size_t SystemUseOffset() const
    {
        return kRecFixedSize + IdentifierLength() + (IdentifierLength() % 2 == 0 ? 1 : 0);
    }
    std::size_t SystemUseLength() const { return SystemUseOffset() < Length() ? Length() - SystemUseOffset() : 0; }
    const std::uint8_t* SystemUse() const { return record_ + SystemUseOffset(); }

private:
    const std::uint8_t* record_ = nullptr;
};

// SUSP 4.1: every system-use entry starts with two signature letters, its
// length (at least 4) and a version byte.
constexpr std::size_t kEntrySignature = 0;
constexpr std::size_t kEntryLength = 2;
constexpr std::size_t kEntryVersion = 3;
constexpr std::size_t kEntryHeaderSize = 4;
constexpr std::uint8_t kEntryVersionOne = 1;

// Writes the header of an entry of length bytes with version 1.
inline void PutEntryHeader(std::uint8_t* entry, const char* signature, std::size_t length)
{
    entry[kEntrySignature] = static_cast<std::uint8_t>(signature[0]);
    entry[kEntrySignature + 1] = static_cast<std::uint8_t>(signature[1]);
    entry[kEntryLength] = static_cast<std::uint8_t>(length);
    entry[kEntryVersion] = kEntryVersionOne;
}

// SUSP 5.1: continuation area (block, offset, length: both-endian, the
// little-endian halves at 4, 12 and 20).
constexpr std::size_t kCEBlock = 4;
constexpr std::size_t kCEOffset = 12;
constexpr std::size_t kCELength = 20;
constexpr std::size_t kCEEntrySize = 28;
// SUSP 5.3: the SP entry ("SP", 7, 1, BEh, EFh, skip length).
constexpr std::size_t kSPCheck = 4;
constexpr std::uint8_t kSPCheckBytes[2] = {0xBE, 0xEF};
constexpr std::size_t kSPSkip = 6;
constexpr std::size_t kSPEntrySize = 7;
// SUSP 5.5: extension reference (identifier, descriptor and source lengths,
// version, then the three texts).
constexpr std::size_t kERIdLength = 4;
constexpr std::size_t kERDescLength = 5;
constexpr std::size_t kERSourceLength = 6;
constexpr std::size_t kERVersion = 7;
constexpr std::size_t kERId = 8;
// ER identifiers of Rock Ridge: RRIP 1.09/1.10, and RRIP 1.12 as its
// standard names it (and as some writers spell it).
constexpr char kRRIP1991AId[] = "RRIP_1991A";
constexpr char kRRIP112Id[] = "IEEE_P1282";
constexpr char kRRIP112ShortId[] = "IEEE_1282";
// RRIP 1.12 4.1.1: POSIX file attributes (mode, links, user, group and
// serial number, both-endian 32-bit each).
constexpr std::size_t kPXEntrySize = 44;
// RRIP 1.12 4.1.4: alternate name (flags, then the name's bytes).
constexpr std::size_t kNMFlags = 4;
constexpr std::size_t kNMName = 5;
constexpr std::uint8_t kNMContinue = 0x01;
constexpr std::uint8_t kNMCurrent = 0x02;
constexpr std::uint8_t kNMParent = 0x04;
// RRIP 1.12 4.1.5.1: child link (location of the relocated directory).
constexpr std::size_t kCLLocation = 4;
constexpr std::size_t kCLEntrySize = 12;
// RRIP 1.12 4.1.6: time stamps (flags, then 7-byte stamps, or 17-byte
// stamps when bit 7 of the flags is set). Flag bit n announces the stamp of
// kind n; the stamps recorded follow in the order of their bits.
constexpr std::size_t kTFFlags = 4;
constexpr std::size_t kTFStamps = 5;
constexpr std::uint8_t kTFLongForm = 0x80;
constexpr std::size_t kLongDateSize = 17;
enum TFStampKind : int { kTFCreation = 0, kTFModification = 1, kTFAccess = 2, kTFStampKinds = 7 };

// The entries of a system-use area, one after the other. The walk ends at
// the area's end, at a damaged entry (length below 4 or past the area) and at
// the ST terminator (SUSP 5.4).
class SystemUseEntries {
public:
    struct Entry {
        const std::uint8_t* bytes = nullptr;
        std::size_t length = 0;
        std::size_t offset = 0;  // from the area's start
        bool Is(const char* signature) const { return bytes[0] == signature[0] && bytes[1] == signature[1]; }
    };

    SystemUseEntries(const std::uint8_t* area, std::size_t size, std::size_t start = 0)
        : area_(area), size_(area == nullptr ? 0 : size), at_(start)
    {
    }

    bool Next(Entry& entry)
    {
        if (at_ >= size_ || size_ - at_ < kEntryHeaderSize)
            return false;
        const std::uint8_t* e = area_ + at_;
        const std::size_t length = e[kEntryLength];
        if (length < kEntryHeaderSize || length > size_ - at_)
            return false;
        if (e[kEntrySignature] == 'S' && e[kEntrySignature + 1] == 'T')
            return false;
        entry = {e, length, at_};
        at_ += length;
        return true;
    }

    // Where the walk stands: after the last entry Next gave.
    std::size_t Position() const { return at_; }

    // The end of the last whole entry from start on (start when there is
    // none): areas are joined at this point, so that padding or a damaged
    // tail of one area cannot shift the entries of the next.
    static std::size_t EntriesEnd(const std::uint8_t* area, std::size_t size, std::size_t start)
    {
        SystemUseEntries entries(area, size, start);
        Entry e;
        while (entries.Next(e)) {}
        return std::max(start, std::min(entries.Position(), size));
    }

private:
    const std::uint8_t* area_;
    std::size_t size_;
    std::size_t at_;
};

}  // namespace DrvLib::ISOLayout
