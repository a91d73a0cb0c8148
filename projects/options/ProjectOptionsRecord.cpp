/*
 * Merges a host's option record into a project's stored one, hands the stored one back and builds
 * the defaults that projects start from. Unset markers steer both directions: on the way in a
 * marked field leaves the stored value alone, on the way out a field outside the option mask is
 * marked. A host can therefore read a record, change a few fields and apply it again without
 * disturbing what the mask hides.
 */
#include "projects/options/ProjectOptionsRecord.h"

#include <cstdint>
#include <cstring>

namespace {

constexpr std::uint8_t kUnsetByte = QLN_UNSET_BYTE;
constexpr std::int32_t kUnsetInt = QLN_UNSET_INT;
constexpr std::int32_t kDefaultCacheSize = 8 * 1024 * 1024;

// The field must be at least as wide as the marker with its terminator, since no width is passed.
void MarkTextUnset(char* field)
{
    // The marker and its terminator; the rest of the field is left alone.
    std::memcpy(field, QLN_UNSET_TEXT, sizeof(QLN_UNSET_TEXT));
}

// Both arrays share the width N, so text is shortened only when the incoming field has no
// terminator.
template <std::size_t N>
void TakeText(char (&stored)[N], const char (&incoming)[N], bool allowed)
{
    if (allowed && !Projects::IsUnsetText(incoming, N))
        Projects::CopyTextField(stored, N, incoming, strnlen(incoming, N));
}

// 0 is a real value and is stored; only the marker 255 means "keep what is there".
void TakeByte(std::uint8_t& stored, std::uint8_t incoming, bool allowed)
{
    if (allowed && incoming != kUnsetByte)
        stored = incoming;
}

}  // namespace

// A record of unknown content has to be cleared before this call if its other bytes matter, as
// BurnOptionDefaults does.
void ResetOptionsRecord(ProjectOptions& record)
{
    MarkTextUnset(record.VolumeLabel);
    record.WriteMethod = kUnsetInt;
    record.Joliet = kUnsetByte;
    record.Bootable = kUnsetByte;
    MarkTextUnset(record.BootImage);
    record.Finalize = kUnsetByte;
    record.TestBurn = kUnsetByte;
    record.PerformOPC = kUnsetByte;
    record.VerifyAfterBurn = kUnsetByte;
    record.CacheSize = kUnsetInt;
    record.UnderrunProtection = kUnsetByte;
    record.EjectAfterBurn = kUnsetByte;
    record.AutoErase = kUnsetByte;
    record.RockRidge = kUnsetByte;
    record.NCopies = kUnsetInt;
    record.PadDataTracks = kUnsetByte;
}

namespace Projects {

bool IsUnsetText(const char* field, std::size_t width)
{
    std::size_t length = strnlen(field, width);
    // The length must match as well, so a label that merely begins with the marker counts as real
    // text.
    return length == sizeof(QLN_UNSET_TEXT) - 1 && std::memcmp(field, QLN_UNSET_TEXT, length) == 0;
}

KString TextOfField(const char* field, std::size_t width) { return KString::FromUtf8(field, strnlen(field, width)); }

void CopyTextField(char* field, std::size_t width, const char* text, std::size_t length)
{
    if (width == 0)
        return;
    // Example: "abé" is the four bytes 61 62 C3 A9. With a width of 4 the length drops to 3, where
    // A9 is a continuation byte, then to 2, where C3 starts a character, so "ab" is kept.
    if (length > width - 1) {
        length = width - 1;
        // Back off to the start of a UTF-8 sequence so the cut leaves whole characters.
        while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80)
            --length;
    }
    std::memcpy(field, text, length);
    // The length is at most width - 1 here, so at least one zero byte ends the text, and remains
    // of a longer earlier text are wiped.
    std::memset(field + length, 0, width - length);
}

void ApplyOptionsRecord(ProjectOptions& stored, const ProjectOptions& incoming, int mask, bool continuesImportedDisc)
{
    const std::int32_t method = incoming.WriteMethod;
    // The unset marker -1 lies below the range, so it needs no test of its own.
    if ((mask & OptionBit::kWriteMethod) != 0 && method >= QLN_WRITE_TAO && method <= QLN_WRITE_DAO96)
        stored.WriteMethod = method;

    // With the mask 0x1F7, for example, bit 0x8 is clear, so Bootable and, further down, BootImage
    // keep their stored values whatever the host sends.
    TakeByte(stored.Bootable, incoming.Bootable, (mask & OptionBit::kBootable) != 0);
    TakeByte(stored.EjectAfterBurn, incoming.EjectAfterBurn, (mask & OptionBit::kEjectAfterBurn) != 0);
    TakeByte(stored.Finalize, incoming.Finalize, (mask & OptionBit::kFinalize) != 0);
    TakeByte(stored.Joliet, incoming.Joliet, (mask & OptionBit::kJoliet) != 0);

    // No mask bit governs these three; only the unset marker holds them back.
    TakeByte(stored.PerformOPC, incoming.PerformOPC, true);
    TakeByte(stored.TestBurn, incoming.TestBurn, true);
    TakeByte(stored.UnderrunProtection, incoming.UnderrunProtection, true);

    TakeByte(stored.VerifyAfterBurn, incoming.VerifyAfterBurn, (mask & OptionBit::kVerifyAfterBurn) != 0);

    TakeText(stored.BootImage, incoming.BootImage, (mask & OptionBit::kBootable) != 0);
    TakeText(stored.VolumeLabel, incoming.VolumeLabel, (mask & OptionBit::kVolumeLabel) != 0);

    const std::int32_t cacheSize = incoming.CacheSize;
    // The marker is ruled out first, or -1 would be raised to the minimum. Clearing the low 11
    // bits rounds down to 2048 bytes: 1000000 becomes 999424, while 524288 or less gives 524288.
    if (cacheSize != kUnsetInt)
        stored.CacheSize = cacheSize <= kMinimumCacheSize ? kMinimumCacheSize : cacheSize & ~0x7FF;

    if (incoming.NCopies != kUnsetInt)
        stored.NCopies = incoming.NCopies;

    // The incoming value is not looked at while a disc is continued, so a 1 stored earlier is
    // cleared even by a record that leaves AutoErase unset.
    if (continuesImportedDisc)
        stored.AutoErase = 0;  // never erase the disc whose session is continued
    else
        TakeByte(stored.AutoErase, incoming.AutoErase, true);

    TakeByte(stored.RockRidge, incoming.RockRidge, (mask & OptionBit::kRockRidge) != 0);
    TakeByte(stored.PadDataTracks, incoming.PadDataTracks, (mask & OptionBit::kPadDataTracks) != 0);
}

ProjectOptions ReadOptionsRecord(const ProjectOptions& stored, int mask, bool continuesImportedDisc)
{
    // Markers go into a copy, so the stored values behind hidden fields survive.
    ProjectOptions out = stored;
    // One bit covers both fields, so they are marked together.
    if ((mask & OptionBit::kBootable) == 0) {
        out.Bootable = kUnsetByte;
        MarkTextUnset(out.BootImage);
    }
    if ((mask & OptionBit::kEjectAfterBurn) == 0)
        out.EjectAfterBurn = kUnsetByte;
    if ((mask & OptionBit::kFinalize) == 0)
        out.Finalize = kUnsetByte;
    if ((mask & OptionBit::kJoliet) == 0)
        out.Joliet = kUnsetByte;
    if ((mask & OptionBit::kVerifyAfterBurn) == 0)
        out.VerifyAfterBurn = kUnsetByte;
    if ((mask & OptionBit::kVolumeLabel) == 0)
        MarkTextUnset(out.VolumeLabel);
    if ((mask & OptionBit::kWriteMethod) == 0)
        out.WriteMethod = kUnsetInt;
    if ((mask & OptionBit::kRockRidge) == 0)
        out.RockRidge = kUnsetByte;
    if ((mask & OptionBit::kPadDataTracks) == 0)
        out.PadDataTracks = kUnsetByte;
    // Independent of the mask, because AutoErase has no bit of its own.
    if (continuesImportedDisc)
        out.AutoErase = kUnsetByte;
    return out;
}

ProjectOptions BurnOptionDefaults()
{
    // Zeroed first, because ResetOptionsRecord leaves the bytes behind the text markers and the
    // reserved tail untouched.
    ProjectOptions record{};
    ResetOptionsRecord(record);
    record.WriteMethod = QLN_WRITE_TAO;
    record.Finalize = 1;
    record.TestBurn = 0;
    record.PerformOPC = 0;
    record.EjectAfterBurn = 1;
    record.CacheSize = kDefaultCacheSize;
    return record;
}

// Replaces every marker that the burn defaults leave, so the result has no unset field.
ProjectOptions DataOptionDefaults()
{
    ProjectOptions record = BurnOptionDefaults();
    CopyTextField(record.VolumeLabel, sizeof record.VolumeLabel, "New", 3);
    record.Joliet = 1;
    record.Bootable = 0;
    // A length of 0 fills the field with zeros, which turns the marker into an empty text, a value
    // in its own right.
    CopyTextField(record.BootImage, sizeof record.BootImage, "", 0);
    record.VerifyAfterBurn = 0;
    record.UnderrunProtection = 1;
    record.AutoErase = 0;
    record.RockRidge = 0;
    record.NCopies = 1;
    record.PadDataTracks = 0;
    return record;
}

// Joliet, Bootable, BootImage, VerifyAfterBurn, RockRidge and PadDataTracks keep their unset
// markers here.
ProjectOptions AudioOptionDefaults()
{
    ProjectOptions record = BurnOptionDefaults();
    CopyTextField(record.VolumeLabel, sizeof record.VolumeLabel, "", 0);
    record.WriteMethod = QLN_WRITE_DAO;
    record.PerformOPC = 1;
    record.UnderrunProtection = 1;
    record.AutoErase = 0;
    record.NCopies = 1;
    return record;
}

// ApplyOptionsRecord stores bytes as given, so the tests are against 0 and not for 1: a byte of 2
// also sets its flag.
JobFlags JobFlagsOf(const ProjectOptions& options)
{
    JobFlags flags;
    flags.eject = options.EjectAfterBurn != 0;
    flags.verify = options.VerifyAfterBurn != 0;
    flags.testBurn = options.TestBurn != 0;
    return flags;
}

}  // namespace Projects
