// The option records: layouts, unset markers, and how a record is applied and
// read back under each project type's option mask.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>

#include "projects/options/ProjectOptionsRecord.h"
#include "records/OptionRecords.h"
#include "testing/support/OutsideTools.h"

namespace {

// Byte offsets of the host records (x86-64 for the pointer in CompressEncrypt).
static_assert(offsetof(ProjectOptions, WriteMethod) == 128);
// WriteMethod takes the four bytes from 128, and the one-byte flags follow with no gap.
static_assert(offsetof(ProjectOptions, Joliet) == 132);
static_assert(offsetof(ProjectOptions, Bootable) == 133);
// The path field runs up to Finalize at 394, which makes it 260 bytes long.
static_assert(offsetof(ProjectOptions, BootImage) == 134);
static_assert(offsetof(ProjectOptions, Finalize) == 394);
static_assert(offsetof(ProjectOptions, TestBurn) == 395);
static_assert(offsetof(ProjectOptions, PerformOPC) == 396);
static_assert(offsetof(ProjectOptions, VerifyAfterBurn) == 397);
// A four-byte integer at 398, which is not a multiple of four: the record is packed, and natural
// alignment would move this field and all those after it.
static_assert(offsetof(ProjectOptions, CacheSize) == 398);
static_assert(offsetof(ProjectOptions, UnderrunProtection) == 402);
static_assert(offsetof(ProjectOptions, EjectAfterBurn) == 403);
static_assert(offsetof(ProjectOptions, AutoErase) == 404);
static_assert(offsetof(ProjectOptions, RockRidge) == 405);
static_assert(offsetof(ProjectOptions, NCopies) == 406);
static_assert(offsetof(ProjectOptions, PadDataTracks) == 410);
static_assert(offsetof(ProjectOptions, Reserved) == 411);
// The reserved tail fills the 567 bytes from 411 to the end.
static_assert(sizeof(ProjectOptions) == 978);
static_assert(offsetof(UDFOptionsEx, Revision) == 8);
static_assert(offsetof(UDFOptionsEx, PartitionType) == 12);
static_assert(offsetof(UDFOptionsEx, WriteStreams) == 16);
static_assert(offsetof(UDFOptionsEx, AllowDVDMedia) == 17);
static_assert(offsetof(UDFOptionsEx, ApplicationName) == 18);
// An odd total, so no padding follows the last field although the record holds four-byte fields.
static_assert(sizeof(UDFOptionsEx) == 41);
static_assert(offsetof(CompressEncrypt, CompressionLevel) == 1);
static_assert(offsetof(CompressEncrypt, Encrypt) == 5);
static_assert(offsetof(CompressEncrypt, Password) == 6);
// The pointer starts at 6 and takes 8 bytes. With 4-byte pointers the size would be 10 and this
// check would fail.
static_assert(sizeof(CompressEncrypt) == 14);
static_assert(offsetof(DVDVideoOptions, UpperCaseNames) == 1);
static_assert(offsetof(DVDVideoOptions, Reserved2) == 4);
// Reserved2 starts at 4 and the record ends 16 bytes later.
static_assert(sizeof(DVDVideoOptions) == 20);

using namespace Projects;

// The public header includes the records, so a C99 compiler must take them
// (sizes included: the header checks them itself).
TEST(OptionRecords, HeaderIsPlainC99)
{
    QLN_REQUIRE_TOOLS("cc");
    // Declares one variable of each record type. The casts to void keep -Wall from reporting
    // unused variables, which -Werror would turn into failures.
    const std::string program = "#include \"records/OptionRecords.h\"\n"
                                "int main(void) { ProjectOptions p; UDFOptionsEx u; CompressEncrypt c; "
                                "DVDVideoOptions d; (void)p; (void)u; (void)c; (void)d; return 0; }\n";
    // The program is passed as standard input, named by the final "-", and -x c gives the language
    // that a file extension would otherwise show. With -fsyntax-only no output file is written.
    const qlntest::ToolRun run = qlntest::RunTool({"cc", "-std=c99", "-pedantic-errors", "-Wall", "-Werror",
                                                   "-fsyntax-only", "-I", QLN_SOURCE_DIR, "-x", "c", "-"},
                                                  program);
    EXPECT_EQ(run.status, 0) << run.Output();
}

// Sets every byte, the reserved tail included, so tests can compare whole records with memcmp.
ProjectOptions Filled(std::uint8_t byte)
{
    ProjectOptions record;
    std::memset(&record, byte, sizeof record);
    return record;
}

ProjectOptions Unset()
{
    // Zeroed first because ResetOptionsRecord writes only the markers; the bytes after each text
    // marker and the reserved tail would otherwise be indeterminate.
    ProjectOptions record = Filled(0);
    ResetOptionsRecord(record);
    return record;
}

// A record that sets every field to a value different from the unset one.
ProjectOptions EverythingSet()
{
    ProjectOptions record = Filled(0);
    std::strcpy(record.VolumeLabel, "LABEL");
    // Reads back as 2 in the mask table below, the highest write method that ApplyOptionsRecord
    // accepts.
    record.WriteMethod = QLN_WRITE_DAO96;
    record.Joliet = 1;
    record.Bootable = 1;
    std::strcpy(record.BootImage, "/boot/eltorito.img");
    record.Finalize = 1;
    record.TestBurn = 1;
    record.PerformOPC = 1;
    record.VerifyAfterBurn = 1;
    // Above the lower limit of 0x80000 and a multiple of 0x800, so ApplyOptionsRecord stores it
    // without adjusting it.
    record.CacheSize = 0x100000;
    record.UnderrunProtection = 1;
    record.EjectAfterBurn = 1;
    record.AutoErase = 1;
    record.RockRidge = 1;
    record.NCopies = 3;
    record.PadDataTracks = 1;
    return record;
}

TEST(ResetOptionsRecord, MarksExactlyTheOptionFields)
{
    // 0xAB differs from 0, from 255 and from the letters of the marker, so a byte that was written
    // by mistake shows up.
    ProjectOptions record = Filled(0xAB);
    ResetOptionsRecord(record);

    const auto* bytes = reinterpret_cast<const unsigned char*>(&record);
    // The two texts: "BS_NDEF" and its terminator, the rest of the field untouched.
    EXPECT_EQ(std::memcmp(bytes + 0, "BS_NDEF", 8), 0);
    EXPECT_EQ(std::memcmp(bytes + 134, "BS_NDEF", 8), 0);
    // The marker is seven characters and a terminator, so untouched bytes begin at 8 here and at
    // 134 + 8 = 142 in the boot image field.
    for (std::size_t i = 8; i < 128; ++i)
        ASSERT_EQ(bytes[i], 0xAB) << "byte " << i;
    for (std::size_t i = 142; i < 394; ++i)
        ASSERT_EQ(bytes[i], 0xAB) << "byte " << i;
    for (std::size_t i = 411; i < sizeof record; ++i)
        ASSERT_EQ(bytes[i], 0xAB) << "byte " << i;

    // The unary plus yields a temporary copy. The gtest macros take their arguments by reference,
    // and a reference cannot safely bind to an integer in a packed record.
    EXPECT_EQ(+record.WriteMethod, -1);
    EXPECT_EQ(+record.CacheSize, -1);
    EXPECT_EQ(+record.NCopies, -1);
    for (std::uint8_t flag :
         {record.Joliet, record.Bootable, record.Finalize, record.TestBurn, record.PerformOPC, record.VerifyAfterBurn,
          record.UnderrunProtection, record.EjectAfterBurn, record.AutoErase, record.RockRidge, record.PadDataTracks})
        EXPECT_EQ(flag, 255);
    EXPECT_TRUE(IsUnsetText(record.VolumeLabel, sizeof record.VolumeLabel));
}

// The image project takes the burn settings alone; the data projects add
// theirs. A field the image project leaves unset must stay unset, since
// UnderrunProtection, NCopies and AutoErase are stored whatever the mask.
TEST(OptionDefaults, BurnSettingsAloneOrWithTheDataSettings)
{
    const ProjectOptions burn = BurnOptionDefaults();
    const ProjectOptions data = DataOptionDefaults();
    // These fields belong to the burn settings, so both records must hold the same defaults.
    for (const ProjectOptions* record : {&burn, &data}) {
        EXPECT_EQ(+record->WriteMethod, 0);
        EXPECT_EQ(record->Finalize, 1);
        EXPECT_EQ(record->TestBurn, 0);
        EXPECT_EQ(record->PerformOPC, 0);
        EXPECT_EQ(record->EjectAfterBurn, 1);
        // 8 MiB, which is 4096 times 0x800 and so already fits the rounding applied to cache
        // sizes.
        EXPECT_EQ(+record->CacheSize, 8388608);
    }
    // The burn column must read 255, unset, in each row; only the data projects' default varies,
    // and the last column gives it.
    const struct {
        const char* name;
        std::uint8_t burn, data, dataDefault;
    } flags[] = {
            {"Joliet", burn.Joliet, data.Joliet, 1},
            {"Bootable", burn.Bootable, data.Bootable, 0},
            {"VerifyAfterBurn", burn.VerifyAfterBurn, data.VerifyAfterBurn, 0},
            {"UnderrunProtection", burn.UnderrunProtection, data.UnderrunProtection, 1},
            {"AutoErase", burn.AutoErase, data.AutoErase, 0},
            {"RockRidge", burn.RockRidge, data.RockRidge, 0},
            {"PadDataTracks", burn.PadDataTracks, data.PadDataTracks, 0},
    };
    for (const auto& f : flags) {
        EXPECT_EQ(f.burn, 255) << f.name;
        EXPECT_EQ(f.data, f.dataDefault) << f.name;
    }
    EXPECT_EQ(+burn.NCopies, -1);
    EXPECT_EQ(+data.NCopies, 1);
    EXPECT_TRUE(IsUnsetText(burn.VolumeLabel, sizeof burn.VolumeLabel));
    EXPECT_TRUE(IsUnsetText(burn.BootImage, sizeof burn.BootImage));
    // Compares the full width of the field: "New" followed by 125 zero bytes, so no piece of the
    // unset marker may remain behind the text.
    EXPECT_EQ(std::string(data.VolumeLabel, sizeof data.VolumeLabel),
              "New" + std::string(sizeof data.VolumeLabel - 3, '\0'));
    EXPECT_EQ(std::string(data.BootImage, sizeof data.BootImage), std::string(sizeof data.BootImage, '\0'));
}

TEST(ApplyOptionsRecord, AnUnsetRecordChangesNothing)
{
    ProjectOptions stored = EverythingSet();
    const ProjectOptions before = stored;
    // The mask 0x1FF lets the masked fields through, so it is the unset markers alone that protect
    // the stored values.
    ApplyOptionsRecord(stored, Unset(), 0x1FF, false);
    EXPECT_EQ(std::memcmp(&stored, &before, sizeof stored), 0);
}

// Which fields each project type takes: its option mask, and the fields that
// every type takes.
struct MaskCase {
    // Also becomes the suffix of the test name, so it must be unique and made of letters, digits
    // or underscores only.
    const char* type;
    int mask;
};

class OptionMaskTable : public ::testing::TestWithParam<MaskCase> {};

TEST_P(OptionMaskTable, TakesAndReportsOnlyItsFields)
{
    const int mask = GetParam().mask;
    // Starting from unset makes a refused field recognisable: it still holds its marker after the
    // record is applied.
    ProjectOptions stored = Unset();
    ApplyOptionsRecord(stored, EverythingSet(), mask, false);
    // The mask works twice, on applying and again on reading. The later checks on the stored
    // record itself show that the first of these already kept masked-off fields out.
    const ProjectOptions out = ReadOptionsRecord(stored, mask, false);

    auto has = [mask](int bit) { return (mask & bit) != 0; };
    // Masked fields: taken when the bit is set, and read back unset otherwise.
    EXPECT_EQ(std::string(out.VolumeLabel), has(OptionBit::kVolumeLabel) ? "LABEL" : "BS_NDEF");
    EXPECT_EQ(+out.WriteMethod, has(OptionBit::kWriteMethod) ? 2 : -1);
    EXPECT_EQ(out.Joliet, has(OptionBit::kJoliet) ? 1 : 255);
    EXPECT_EQ(out.Bootable, has(OptionBit::kBootable) ? 1 : 255);
    // One bit governs both the Bootable flag and the boot image path.
    EXPECT_EQ(std::string(out.BootImage), has(OptionBit::kBootable) ? "/boot/eltorito.img" : "BS_NDEF");
    EXPECT_EQ(out.Finalize, has(OptionBit::kFinalize) ? 1 : 255);
    EXPECT_EQ(out.VerifyAfterBurn, has(OptionBit::kVerifyAfterBurn) ? 1 : 255);
    EXPECT_EQ(out.EjectAfterBurn, has(OptionBit::kEjectAfterBurn) ? 1 : 255);
    EXPECT_EQ(out.RockRidge, has(OptionBit::kRockRidge) ? 1 : 255);
    EXPECT_EQ(out.PadDataTracks, has(OptionBit::kPadDataTracks) ? 1 : 255);
    // What is stored matches: a masked-off field was never taken.
    EXPECT_EQ(stored.Joliet, has(OptionBit::kJoliet) ? 1 : 255);
    EXPECT_EQ(+stored.WriteMethod, has(OptionBit::kWriteMethod) ? 2 : -1);
    // Always taken.
    EXPECT_EQ(out.TestBurn, 1);
    EXPECT_EQ(out.PerformOPC, 1);
    EXPECT_EQ(out.UnderrunProtection, 1);
    // Reported because the last argument is false; for an imported disc it would read back as
    // unset.
    EXPECT_EQ(out.AutoErase, 1);
    EXPECT_EQ(+out.CacheSize, 0x100000);
    EXPECT_EQ(+out.NCopies, 3);
}

// Audio, with 0x42, contains the write method bit 0x2 and reads back 2, while Bluray, with 0x61,
// lacks it and reads back -1. Types may share a mask, as CUE and Image do with 0x52.
INSTANTIATE_TEST_SUITE_P(ProjectTypes, OptionMaskTable,
                         ::testing::Values(MaskCase{"Audio", 0x42}, MaskCase{"CUE", 0x52}, MaskCase{"ISO", 0x1FF},
                                           MaskCase{"VCD", 0x43}, MaskCase{"DVDVideo", 0x63}, MaskCase{"UDF", 0x73},
                                           MaskCase{"ISOUDF", 0xFF}, MaskCase{"Bluray", 0x61},
                                           MaskCase{"MixedMode", 0x1F7}, MaskCase{"RAW", 0x42}, MaskCase{"Image", 0x52},
                                           MaskCase{"DiscCopy", 0x62}),
                         [](const ::testing::TestParamInfo<MaskCase>& info) { return std::string(info.param.type); });

TEST(ApplyOptionsRecord, WriteMethodOnlyInRange)
{
    struct {
        std::int32_t given;
        int mask;
        std::int32_t stored;
    } cases[] = {
            {0, 0x2, 0},   {1, 0x2, 1},  {2, 0x2, 2}, {3, 0x2, 1},  // out of range: unchanged
            {-7, 0x2, 1},  {-1, 0x2, 1},                            // unset
            {2, 0x1FD, 1},                                          // mask without 0x2
    };
    for (const auto& c : cases) {
        ProjectOptions stored = Unset();
        // The value that must survive a refusal. Given 3, -7 or -1, or a mask of 0x1FD, which is
        // 0x1FF without 0x2, the stored method stays 1.
        stored.WriteMethod = 1;
        ProjectOptions incoming = Unset();
        incoming.WriteMethod = c.given;
        ApplyOptionsRecord(stored, incoming, c.mask, false);
        EXPECT_EQ(+stored.WriteMethod, c.stored) << "given " << c.given << " mask " << c.mask;
    }
}

TEST(ApplyOptionsRecord, CacheSizeForcedIntoRange)
{
    // Values are rounded down to a multiple of 0x800 and raised to at least 0x80000: 0x80FFF
    // becomes 0x80800, and 1 becomes 0x80000. Only -1 means unset and keeps the old value, while
    // -5 is an ordinary number that is too small.
    struct {
        std::int32_t given, stored;
    } cases[] = {
            {0x80001, 0x80000}, {0x80800, 0x80800}, {0x80FFF, 0x80800},       {1, 0x80000},
            {0, 0x80000},       {-5, 0x80000},      {0x7FFFFFFF, 0x7FFFF800}, {-1, 0x1234},
    };
    for (const auto& c : cases) {
        ProjectOptions stored = Unset();
        // Lies below the permitted range on purpose: finding it unchanged after -1 proves that the
        // stored value was neither replaced nor forced into range.
        stored.CacheSize = 0x1234;
        ProjectOptions incoming = Unset();
        incoming.CacheSize = c.given;
        ApplyOptionsRecord(stored, incoming, 0x1FF, false);
        EXPECT_EQ(+stored.CacheSize, c.stored) << "given " << c.given;
    }
}

TEST(ApplyOptionsRecord, ImportedDiscIsNeverErased)
{
    ProjectOptions stored = Unset();
    ProjectOptions incoming = Unset();
    incoming.AutoErase = 1;
    // The final argument marks the disc as imported. The request to erase is then stored as 0
    // instead of 1.
    ApplyOptionsRecord(stored, incoming, 0x1FF, true);
    EXPECT_EQ(stored.AutoErase, 0);
    // Reading for an imported disc hides the field as unset; the next check reads the same record
    // with false and sees the stored 0.
    EXPECT_EQ(+ReadOptionsRecord(stored, 0x1FF, true).AutoErase, 255);
    EXPECT_EQ(+ReadOptionsRecord(stored, 0x1FF, false).AutoErase, 0);
}

TEST(ApplyOptionsRecord, BytesStoredAsGivenAndReservedTailIgnored)
{
    ProjectOptions stored = Unset();
    ProjectOptions incoming = Unset();
    // Neither 0, 1 nor the unset 255, so finding 7 afterwards shows that flags are not normalised.
    incoming.Joliet = 7;
    std::memset(incoming.Reserved, 0x5A, sizeof incoming.Reserved);
    ApplyOptionsRecord(stored, incoming, 0x1FF, false);
    EXPECT_EQ(stored.Joliet, 7);
    // Still the zero that Unset put there, not the incoming 0x5A.
    EXPECT_EQ(stored.Reserved[0], 0);
}

TEST(ApplyOptionsRecord, TextsAreTerminatedInsideTheirField)
{
    ProjectOptions stored = Unset();
    ProjectOptions incoming = Unset();
    // A label that fills all 128 bytes without a terminator, ending in a
    // two-byte UTF-8 character that straddles the last byte.
    std::memset(incoming.VolumeLabel, 'x', sizeof incoming.VolumeLabel);
    // The last byte is needed for the terminator, which leaves room for 127. Cutting there would
    // keep 0xC3 without its second byte, so the whole character is dropped and 126 letters remain.
    incoming.VolumeLabel[126] = '\xC3';
    incoming.VolumeLabel[127] = '\xA9';
    ApplyOptionsRecord(stored, incoming, 0x1FF, false);
    EXPECT_EQ(std::string(stored.VolumeLabel), std::string(126, 'x'));
    EXPECT_EQ(stored.VolumeLabel[127], 0);
}

}  // namespace
