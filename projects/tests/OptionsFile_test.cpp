// The XML options file: its exact form, escaping checked with outside
// parsers, round trips including unset values, and failures that report a
// code and leave the caller's record alone.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>

#include "foundation/KString.h"
#include "foundation/ResultCode.h"
#include "projects/options/OptionsFile.h"
#include "projects/options/ProjectOptionsRecord.h"
#include "testing/support/OutsideTools.h"
#include "testing/support/ScratchDir.h"

namespace {

using Projects::ReadOptionsFile;
using Projects::WriteOptionsFile;

// The whole struct is cleared, padding and the unused tail of each text included, because
// ExpectSameRecord compares raw bytes. A record with only its fields assigned could differ from an
// equal one in bytes that were never set.
ProjectOptions Zeroed()
{
    ProjectOptions record;
    std::memset(&record, 0, sizeof record);
    return record;
}

ProjectOptions Sample()
{
    ProjectOptions record = Zeroed();
    // The label holds all five characters that XML escapes: ampersand, both angle brackets, double
    // quote and apostrophe. Texts put here must stay shorter than their arrays, as strcpy checks
    // no bounds.
    std::strcpy(record.VolumeLabel, "A&B<C>\"q\" it's");
    record.WriteMethod = QLN_WRITE_DAO;
    // The flags alternate between 1 and 0 in the order of the file's elements, so a value mixed up
    // with the neighbouring flag shows as a difference.
    record.Joliet = 1;
    record.Bootable = 0;
    std::strcpy(record.BootImage, "/srv/boot/\"x\"&<y>.img");
    record.Finalize = 1;
    record.TestBurn = 0;
    record.PerformOPC = 1;
    record.VerifyAfterBurn = 0;
    record.CacheSize = 8388608;
    record.UnderrunProtection = 1;
    record.EjectAfterBurn = 0;
    record.AutoErase = 1;
    record.RockRidge = 0;
    record.NCopies = 2;
    record.PadDataTracks = 1;
    return record;
}

std::string Saved(const ProjectOptions& record)
{
    std::ostringstream out;
    EXPECT_TRUE(SaveOptions(out, record));
    return out.str();
}

// Equal means equal in each byte, so padding and what follows a text's terminator count too. The
// message prints only the two texts: if they look alike, the difference lies in another field or
// in such hidden bytes.
void ExpectSameRecord(const ProjectOptions& a, const ProjectOptions& b)
{
    EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0) << "label '" << a.VolumeLabel << "' vs '" << b.VolumeLabel
                                                << "', boot '" << a.BootImage << "' vs '" << b.BootImage << "'";
}

TEST(OptionsFile, DocumentLayout)
{
    ProjectOptions record = Sample();
    // The shorter texts leave the rest of Sample's values behind their terminators. The expected
    // document shows that the writer stops at the first null and that a text of length zero
    // becomes a self-closing element.
    std::strcpy(record.VolumeLabel, "DATA");
    record.BootImage[0] = 0;
    EXPECT_EQ(Saved(record), "<QuillonProjectOptions>\n"
                             "  <VolumeLabel>DATA</VolumeLabel>\n"
                             "  <WriteMethod>DAO</WriteMethod>\n"
                             "  <JolietFileSystem>1</JolietFileSystem>\n"
                             "  <Bootable>0</Bootable>\n"
                             "  <BootImage />\n"
                             "  <Finalize>1</Finalize>\n"
                             "  <TestBurn>0</TestBurn>\n"
                             "  <PerformOPC>1</PerformOPC>\n"
                             "  <VerifyAfterBurn>0</VerifyAfterBurn>\n"
                             "  <CacheSize>8388608</CacheSize>\n"
                             "  <UnderrunProtection>1</UnderrunProtection>\n"
                             "  <EjectAfterBurn>0</EjectAfterBurn>\n"
                             "  <AutoErase>1</AutoErase>\n"
                             "  <RockRidgeFileSystem>0</RockRidgeFileSystem>\n"
                             "  <NCopies>2</NCopies>\n"
                             "  <PadDataTracks>1</PadDataTracks>\n"
                             "</QuillonProjectOptions>\n");
}

TEST(OptionsFile, MarkupInTextsIsWellFormedAndReadsBack)
{
    ScratchDir dir;
    const std::string path = dir.Path("options.xml");
    const ProjectOptions record = Sample();
    ASSERT_EQ(WriteOptionsFile(KString(path.c_str()), record, nullptr), 0);

    QLN_REQUIRE_TOOLS("xmllint", "python3");
    const qlntest::ToolRun lint = qlntest::RunTool({"xmllint", "--noout", path});
    EXPECT_EQ(lint.status, 0) << lint.Output() << ScratchDir::ReadAll(path);

    // An outside parser sees the same texts.
    const qlntest::ToolRun parsed = qlntest::RunPython("import sys, xml.etree.ElementTree as ET\n"
                                                       "r = ET.parse(sys.argv[1]).getroot()\n"
                                                       "sys.stdout.write('|'.join([r.tag, str(len(r)), "
                                                       "r.find('VolumeLabel').text, r.find('BootImage').text]))",
                                                       {path});
    EXPECT_EQ(parsed.status, 0) << parsed.err;
    // 16 is the number of direct children of the root. Markup leaking out of a text could change
    // that number even where the document stayed well formed.
    EXPECT_EQ(parsed.out, "QuillonProjectOptions|16|A&B<C>\"q\" it's|/srv/boot/\"x\"&<y>.img");

    ProjectOptions back;
    // With no byte zero beforehand, a byte that the reader leaves untouched differs from the
    // cleared tails of the sample's texts.
    std::memset(&back, 0x77, sizeof back);
    ASSERT_EQ(ReadOptionsFile(KString(path.c_str()), back, nullptr), 0);
    ExpectSameRecord(back, record);
}

TEST(OptionsFile, UnsetValuesReadBackUnset)
{
    ProjectOptions unset = Zeroed();
    ResetOptionsRecord(unset);
    std::istringstream in(Saved(unset));
    ProjectOptions back;
    ASSERT_TRUE(LoadOptions(in, back));
    ExpectSameRecord(back, unset);
}

TEST(OptionsFile, InjectedMarkupStaysText)
{
    ProjectOptions record = Sample();
    // Sample sets this flag to 1, the very value injected below; with 0 here, an injected element
    // that took effect would show.
    record.AutoErase = 0;
    // Unescaped, this label would close its own element, add a second AutoErase and open a new
    // VolumeLabel, which leaves the document well formed. A parser need not object, so the
    // comparison has to catch it.
    std::strcpy(record.VolumeLabel, "a</VolumeLabel><AutoErase>1</AutoErase><VolumeLabel>b");
    std::istringstream in(Saved(record));
    ProjectOptions back;
    ASSERT_TRUE(LoadOptions(in, back));
    ExpectSameRecord(back, record);
}

// Values written by other programs, and elements that are missing.
TEST(OptionsFile, ForeignValues)
{
    std::istringstream in("<?xml version=\"1.0\"?>\n"
                          "<QuillonProjectOptions>\n"
                          "  <WriteMethod>dao</WriteMethod>\n"
                          "  <JolietFileSystem> 7 </JolietFileSystem>\n"
                          "  <Bootable>yes</Bootable>\n"
                          "  <Finalize>-3</Finalize>\n"
                          "  <CacheSize>99999999999</CacheSize>\n"
                          "  <NCopies>12abc</NCopies>\n"
                          "  <VolumeLabel>" +
                          std::string(300, 'L') +
                          "</VolumeLabel>\n"
                          "</QuillonProjectOptions>\n");
    ProjectOptions back;
    ASSERT_TRUE(LoadOptions(in, back));
    EXPECT_EQ(+back.WriteMethod, 0);  // unknown text
    // A flag reads as 1 for a number other than zero: 7 with blanks around it and -3 both give 1,
    // while "yes" has no digits and gives 0.
    EXPECT_EQ(back.Joliet, 1);
    EXPECT_EQ(back.Bootable, 0);
    EXPECT_EQ(back.Finalize, 1);
    // 99999999999 does not fit in 32 bits and is held at the largest signed value, 2147483647, not
    // wrapped.
    EXPECT_EQ(+back.CacheSize, 0x7FFFFFFF);
    EXPECT_EQ(+back.NCopies, 12);
    EXPECT_EQ(std::string(back.VolumeLabel), std::string(127, 'L'));
    EXPECT_EQ(back.BootImage[0], 0);  // missing elements read as zero
    EXPECT_EQ(back.PadDataTracks, 0);
}

// Every failure reports a code and leaves the caller's record as it was.
TEST(OptionsFile, FailuresLeaveTheRecordAlone)
{
    ScratchDir dir;
    // Base of two cases: cut in half it is malformed, and followed by kMaxOptionsFileSize blanks
    // it exceeds that size by its own length.
    const std::string good = Saved(Sample());
    struct Case {
        const char* what;
        std::string path;
        int code;
    } cases[] = {
            {"missing", dir.Path("missing.xml"), Result::FileNotOpened},
            {"folder", dir.Path(""), Result::FileNotOpened},
            {"foreign root", dir.Write("foreign.xml", "<ProjectOptions>\n  <NCopies>1</NCopies>\n</ProjectOptions>\n"),
             Result::InvalidFileFormat},
            {"truncated", dir.Write("truncated.xml", good.substr(0, good.size() / 2)), Result::InvalidFileFormat},
            {"empty", dir.Write("empty.xml", ""), Result::InvalidFileFormat},
            {"not xml", dir.Write("text.xml", "VolumeLabel=DATA\n"), Result::InvalidFileFormat},
            {"too large", dir.Write("large.xml", good + std::string(Projects::kMaxOptionsFileSize, ' ')),
             Result::InvalidFileFormat},
    };
    for (const Case& c : cases) {
        ProjectOptions record;
        // A pattern other than zero reveals both a record cleared on failure and one filled in
        // halfway.
        std::memset(&record, 0x5C, sizeof record);
        const ProjectOptions before = record;
        EXPECT_EQ(ReadOptionsFile(KString(c.path.c_str()), record, nullptr), c.code) << c.what;
        EXPECT_EQ(std::memcmp(&record, &before, sizeof record), 0) << c.what;
    }
}

TEST(OptionsFile, EveryTruncationIsRefused)
{
    const std::string document = Saved(Sample());
    ASSERT_EQ(document.back(), '\n');
    // The last cut tried drops two bytes, the newline and the final bracket. Dropping the newline
    // alone leaves a complete document, so that length is left out: of 10 bytes, cuts at 0 to 8
    // are tried.
    for (std::size_t n = 0; n + 1 < document.size(); ++n) {
        std::istringstream in(document.substr(0, n));
        ProjectOptions back;
        EXPECT_FALSE(LoadOptions(in, back)) << "cut after " << n << " bytes";
    }
}

TEST(OptionsFile, UnwritablePathReportsAnError)
{
    ScratchDir dir;
    EXPECT_EQ(WriteOptionsFile(KString(dir.Path("no/such/folder/options.xml").c_str()), Sample(), nullptr), 140);
    EXPECT_EQ(WriteOptionsFile(KString(dir.Path("").c_str()), Sample(), nullptr), 140);
    // This device opens normally but fails writes for lack of space. A document this small can sit
    // in a stream buffer until the flush or close, so an error that appears only then must be
    // reported too.
    if (access("/dev/full", W_OK) == 0) {
        EXPECT_EQ(WriteOptionsFile(KString("/dev/full"), Sample(), nullptr),
                  Result::CouldNotCreateFile);  // no space left
    }
}

TEST(OptionsFile, ReplacesAnExistingFile)
{
    ScratchDir dir;
    // The old content is longer than the new document, so a file overwritten without being
    // truncated would keep a tail of x.
    const std::string path = dir.Write("options.xml", std::string(5000, 'x'));
    ASSERT_EQ(WriteOptionsFile(KString(path.c_str()), Sample(), nullptr), 0);
    EXPECT_EQ(ScratchDir::ReadAll(path), Saved(Sample()));
}

}  // namespace
