// Node attributes: cloning keeps kind and content; the ISO volume settings
// and their host record.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "filesystems/tests/TreeTestSupport.h"
#include "filesystems/tree/BootSessionInfoAttr.h"
#include "filesystems/tree/DirectoryAllocAttr.h"
#include "filesystems/tree/ISOJolAttribs.h"
#include "filesystems/tree/ISOSessionInfoAttr.h"
#include "filesystems/tree/ISOSystemUseAttrib.h"

using namespace FileSys;
using namespace FileSys::ISOLib;

namespace {

// Zero-fills the field and copies at most size bytes, so a text that fills the whole field is left
// without a terminator.
void FillText(char* field, std::size_t size, const char* text)
{
    std::memset(field, 0, size);
    std::memcpy(field, text, std::min(size, std::strlen(text)));
}

// A host record that asks to change nothing but the dates.
ISOInfoEx LeaveAsIsRecord()
{
    ISOInfoEx record;
    // Sets the flag bytes to 255, the value that leaves a setting as it was; the texts, level and
    // dates are given their own values below.
    std::memset(&record, 0xFF, sizeof record);
    for (auto [field, size] : {std::pair<char*, std::size_t>{record.abstractFileId, 36},
                               {record.applicationId, 128},
                               {record.bibliographicFileId, 36},
                               {record.copyrightFileId, 36},
                               {record.dataPreparerId, 128},
                               {record.publisherId, 128},
                               {record.volumeSetId, 128},
                               {record.systemId, 31}})
        FillText(field, size, kNotDefinedText);
    // Level 0 keeps the level already set, as the tests below expect.
    record.level = 0;
    // There is no such marker for the dates: these bytes are taken over, and the 7 makes that
    // visible.
    for (std::uint8_t* date :
         {record.creationDate, record.modificationDate, record.expirationDate, record.effectiveDate})
        std::memset(date, 7, kDateRecordSize);
    return record;
}

// Settings for the clone and round-trip tests. Level 3 and creation.set differ from the 1 and
// false of a new ISOSessionInfo, so a copy that fell back to defaults would be noticed.
ISOSessionInfo SampleSettings()
{
    ISOSessionInfo info;
    info.applicationId = KString("APP");
    info.systemId = KString("LINUX");
    info.publisherId = KString("PUB");
    info.level = 3;
    info.longJoliet = true;
    info.creation.set = true;
    return info;
}

}  // namespace

// Checks the name lookups before and after the records are attached: without a record they answer
// the node's own name, with one the record's name. Then the file is cloned and the copy must carry
// both records.
TEST(Attributes, ISOAndJolietRecordsCloneToTheirOwnKind)
{
    std::unique_ptr<DirectoryImpl> root(treetest::MakeDirectory());
    FileImpl* file = treetest::MakeFile();
    ASSERT_TRUE(root->AddChild(KString("long file name.txt"), file));
    EXPECT_EQ(GetISOName(file), u"long file name.txt");  // never named by the builder
    EXPECT_EQ(GetJolietName(file), u"long file name.txt");

    auto* iso = new ISOAttributes;
    iso->name = KString("LONG_FIL.TXT");
    iso->depth = 1;
    iso->number = 3;
    iso->extent = 40;
    iso->sectors = 2;
    ASSERT_TRUE(file->SetAttribute(AttrKeys::ISOAttributes, iso));
    auto* joliet = new JolietAttributes;
    joliet->name = KString("long file name.txt;1");
    ASSERT_TRUE(file->SetAttribute(AttrKeys::JolietAttributes, joliet));
    EXPECT_EQ(GetISOName(file), u"LONG_FIL.TXT");
    EXPECT_EQ(GetJolietName(file), u"long file name.txt;1");

    std::unique_ptr<FileImpl> copy(file->Clone());
    // The cast checks the dynamic type: a clone made as some other attribute class would come back
    // as null. The next checks ask for a separate object with equal fields.
    auto* isoCopy = dynamic_cast<ISOAttributes*>(copy->GetAttribute(AttrKeys::ISOAttributes));
    ASSERT_NE(isoCopy, nullptr);
    EXPECT_NE(isoCopy, iso);
    EXPECT_EQ(isoCopy->name, u"LONG_FIL.TXT");
    EXPECT_EQ(isoCopy->depth, 1);
    EXPECT_EQ(isoCopy->number, 3);
    EXPECT_EQ(isoCopy->extent, 40);
    EXPECT_EQ(isoCopy->sectors, 2);
    EXPECT_NE(dynamic_cast<JolietAttributes*>(copy->GetAttribute(AttrKeys::JolietAttributes)), nullptr);
    EXPECT_EQ(GetJolietName(copy.get()), u"long file name.txt;1");

    // Depth and number start at -1, which differs from the 1 and 3 set above, so an unfilled
    // record can be told from a filled one.
    ISOAttributes fresh;
    EXPECT_EQ(fresh.depth, -1);
    EXPECT_EQ(fresh.number, -1);
    EXPECT_TRUE(fresh.name.IsEmpty());
}

// Each record is given values other than its defaults before it is cloned, so a Clone that merely
// built a new object would fail. The clones belong to the caller, hence the unique_ptr around
// each.
TEST(Attributes, RecordsOfReadSessionsCloneWhole)
{
    DirectoryAllocAttr extent(300, 6144);
    std::unique_ptr<DirectoryAllocAttr> extentCopy(extent.Clone());
    EXPECT_EQ(extentCopy->location, 300u);
    EXPECT_EQ(extentCopy->length, 6144u);

    ISOSessionInfoAttr session;
    EXPECT_EQ(session.descriptorAddress, 0u);
    EXPECT_EQ(session.settings.level, 1);
    session.volumeId = KString("VOLUME");
    session.descriptorAddress = 16;
    session.volumeSpaceSize = 1000;
    session.rootExtent = 20;
    session.pathTableLocation = 18;
    session.pathTableSize = 10;
    session.settings = SampleSettings();
    std::unique_ptr<ISOSessionInfoAttr> sessionCopy(session.Clone());
    EXPECT_EQ(sessionCopy->volumeId, u"VOLUME");
    EXPECT_EQ(sessionCopy->volumeSpaceSize, 1000u);
    EXPECT_EQ(sessionCopy->pathTableSize, 10u);
    EXPECT_EQ(sessionCopy->settings.applicationId, u"APP");
    EXPECT_EQ(sessionCopy->settings.level, 3);
    EXPECT_TRUE(sessionCopy->settings.creation.set);

    BootSessionInfoAttr boot;
    EXPECT_STREQ(boot.boot.identifier, "BS_NDEF");
    EXPECT_EQ(boot.boot.bootIndicator, 255);
    // The braces make a copy of the field, so the macro, which takes its arguments by reference,
    // does not bind to the record's member itself.
    EXPECT_EQ(std::int32_t{boot.boot.loadSegment}, 1984);
    EXPECT_EQ(std::int32_t{boot.boot.platformId}, 0);
    EXPECT_EQ(std::int32_t{boot.boot.mediaType}, 2);
    EXPECT_EQ(std::int32_t{boot.boot.sectorCount}, 1);
    EXPECT_EQ(boot.boot.extra, 0);
    boot.address = 17;
    boot.boot.extra = 9;
    boot.boot.sectorCount = 4;
    std::unique_ptr<BootSessionInfoAttr> bootCopy(boot.Clone());
    EXPECT_EQ(bootCopy->address, 17u);
    EXPECT_EQ(bootCopy->boot.extra, 9);
    EXPECT_EQ(std::int32_t{bootCopy->boot.sectorCount}, 4);

    // Nine values are given and the other five bytes are zero; the size check shows that trailing
    // zeros are kept.
    const std::uint8_t xa[14] = {0, 0, 0, 0, 0x0D, 0x55, 'X', 'A', 1};
    ISOSystemUseAttrib systemUse(xa, sizeof xa);
    std::unique_ptr<ISOSystemUseAttrib> useCopy(systemUse.Clone());
    EXPECT_EQ(useCopy->bytes, systemUse.bytes);
    EXPECT_EQ(useCopy->bytes.size(), 14u);
}

// Starts from settings that differ from the defaults, so that leaving a value alone can be told
// from resetting it.
TEST(ISOSettings, LeaveAsIsRecordChangesOnlyTheDates)
{
    ISOSessionInfo info = SampleSettings();
    ISOInfoEx record = LeaveAsIsRecord();
    info.FromISOInfoEx(record);
    EXPECT_EQ(info.applicationId, u"APP");
    EXPECT_EQ(info.systemId, u"LINUX");
    EXPECT_EQ(info.level, 3);
    EXPECT_TRUE(info.longJoliet);
    EXPECT_FALSE(info.addVersion);
    // The set flags keep their earlier state, true here and false for expiration, while the date
    // bytes below are replaced in all four slots, set or not.
    EXPECT_TRUE(info.creation.set);
    EXPECT_FALSE(info.expiration.set);
    for (const auto* slot : {&info.creation, &info.modification, &info.expiration, &info.effective})
        EXPECT_EQ(slot->date[0], 7);
}

TEST(ISOSettings, FlagsAndLevelsFromTheRecord)
{
    struct Case {
        std::int32_t level;
        std::uint8_t flag;
        int expectedLevel;
        bool expectedFlag;
    };
    // Level 4 is accepted; 5, 0 and -1 leave the 1 of new settings. Flag 1 and also 2 count as
    // true, 0 as false, and 255 leaves the initial false.
    const Case cases[] = {{4, 2, 4, true}, {5, 0, 1, false}, {0, 1, 1, true}, {2, 255, 2, false}, {-1, 0, 1, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "level " << c.level << " flag " << int(c.flag));
        ISOSessionInfo info;
        ISOInfoEx record = LeaveAsIsRecord();
        record.level = c.level;
        record.addVersion = record.relaxedDepth = record.longNames = c.flag;
        record.effectiveDateSet = c.flag;
        info.FromISOInfoEx(record);
        EXPECT_EQ(info.level, c.expectedLevel);
        EXPECT_EQ(info.addVersion, c.expectedFlag);
        EXPECT_EQ(info.relaxedDepth, c.expectedFlag);
        EXPECT_EQ(info.longNames, c.expectedFlag);
        EXPECT_EQ(info.effective.set, c.expectedFlag);
        // The record's byte for this flag still holds 255 from LeaveAsIsRecord, so it must not
        // follow its neighbours.
        EXPECT_FALSE(info.allowLowerCase);

        ISOInfoEx out;
        // The filler makes a field that ToISOInfoEx does not write show up as 0xAB. A flag read as
        // 2 must come out as 1.
        std::memset(&out, 0xAB, sizeof out);
        info.ToISOInfoEx(out);
        EXPECT_EQ(out.addVersion, c.expectedFlag ? 1 : 0);
        EXPECT_EQ(out.effectiveDateSet, c.expectedFlag ? 1 : 0);
        EXPECT_EQ(std::int32_t{out.level}, c.expectedLevel);
    }
}

TEST(ISOSettings, TextsAreCutToTheirFieldsAndReadBounded)
{
    ISOSessionInfo info;
    // One character more than the 31 bytes of the field, so the last must be dropped.
    info.systemId = KString(std::string(32, 'S').c_str());
    info.abstractFileId = KString(u"abc");
    // 127 ASCII bytes and a two-byte character: the character does not fit.
    info.applicationId = KString(std::string(127, 'a').append("\xC3\xA9").c_str());
    ISOInfoEx record;
    std::memset(&record, 0xAB, sizeof record);
    info.ToISOInfoEx(record);
    EXPECT_EQ(std::string(record.systemId, 31), std::string(31, 'S'));  // no terminator
    EXPECT_EQ(std::string(record.abstractFileId, 4), std::string("abc\0", 4));
    // The last byte of the 36-byte field: the rest behind a short text must be zeroed, not just
    // one terminator written, or the 0xAB filler would still be here.
    EXPECT_EQ(record.abstractFileId[35], 0);
    // The two-byte character would need bytes 127 and 128, but 127 is the last one; it is left out
    // whole and the byte becomes zero instead of half a character.
    EXPECT_EQ(std::string(record.applicationId, 128), std::string(127, 'a').append(1, '\0'));

    // Reading back stops at the field's end even without a terminator.
    ISOSessionInfo back;
    back.FromISOInfoEx(record);
    EXPECT_EQ(back.systemId.GetLength(), 31);
    EXPECT_EQ(back.applicationId.GetLength(), 127);
    EXPECT_EQ(back.abstractFileId, u"abc");
    // A text that was never set travels as an empty field and reads back empty.
    EXPECT_EQ(back.publisherId, u"");
}

// Writes the settings to a record and reads them into new ones. The flags are switched on because
// false is what new settings already hold for several of them, so a lost flag would otherwise pass
// unnoticed.
TEST(ISOSettings, RoundTripKeepsEverySetting)
{
    ISOSessionInfo info = SampleSettings();
    info.addVersion = info.relaxedDepth = info.allowLowerCase = info.longNames = true;
    info.expiration.set = true;
    info.expiration.date[0] = 130;
    ISOInfoEx record;
    info.ToISOInfoEx(record);
    ISOSessionInfo back;
    back.FromISOInfoEx(record);
    EXPECT_EQ(back.applicationId, info.applicationId);
    EXPECT_EQ(back.publisherId, info.publisherId);
    EXPECT_EQ(back.systemId, info.systemId);
    EXPECT_EQ(back.level, 3);
    EXPECT_TRUE(back.addVersion && back.relaxedDepth && back.allowLowerCase && back.longNames && back.longJoliet);
    EXPECT_TRUE(back.creation.set);
    EXPECT_TRUE(back.expiration.set);
    // The counterpart of the two checks above: a date that was not set must not become set on the
    // way.
    EXPECT_FALSE(back.modification.set);
    EXPECT_EQ(back.expiration.date[0], 130);
    EXPECT_EQ(std::memcmp(back.creation.date, info.creation.date, kDateRecordSize), 0);
}

// New settings carry today's date in all four slots with set left false, so each slot holds a
// valid record before anyone chooses a date. Only the first three bytes are compared, because the
// time of day may move on between the two readings of the clock.
TEST(ISOSettings, NewSettingsHoldTheCurrentDateUnset)
{
    std::uint8_t now[kDateRecordSize];
    MakeDateRecord(FSTimes::Now().creation, now);
    ISOSessionInfo info;
    for (const auto* slot : {&info.creation, &info.modification, &info.expiration, &info.effective}) {
        EXPECT_FALSE(slot->set);
        EXPECT_EQ(std::memcmp(slot->date, now, 3), 0);  // same day (the test does not straddle midnight)
        EXPECT_TRUE(IsValidDateRecord(slot->date));
    }
    EXPECT_EQ(info.level, 1);
    EXPECT_TRUE(info.applicationId.IsEmpty());
}
