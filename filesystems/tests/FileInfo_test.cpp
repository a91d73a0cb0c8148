// The host's file-information record, checked byte by byte against a record
// packed by Python's struct module from the same values.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>
#include <string>

#include "filesystems/tests/TreeTestSupport.h"
#include "filesystems/tree/DirectoryAllocAttr.h"
#include "testing/support/OutsideTools.h"
#include "testing/support/TestText.h"

using namespace FileSys;

namespace {

// Runs the local time zone as UTC for the duration of a test.
class UtcZone {
public:
    UtcZone()
    {
        // getenv returns a pointer into the environment, which a later setenv may overwrite, so
        // the value is copied into oldZone_ before TZ changes.
        const char* old = std::getenv("TZ");
        hadZone_ = old != nullptr;
        if (hadZone_)
            oldZone_ = old;
        setenv("TZ", "UTC", 1);
        // localtime_r need not reread TZ by itself, so tzset makes the new value take effect; the
        // destructor calls it again for the old one.
        tzset();
    }
    ~UtcZone()
    {
        if (hadZone_)
            setenv("TZ", oldZone_.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    // Tells an unset TZ from an empty one: oldZone_ is empty in both cases, but only the first is
    // put back with unsetenv.
    bool hadZone_ = false;
    std::string oldZone_;
};

// The record as Python's struct module packs it from the same fields.
std::string PythonRecord(const std::vector<std::string>& arguments)
{
    // The "<" packs little-endian without padding, so a record is 3 * 260 + 4 + 8 + 14 + 4 + 14 +
    // 14 + 4 + 536 = 1378 bytes. The script unpacks exactly ten arguments: name, path, source
    // path, location, size, modification, attributes, creation, access, user value.
    std::string script =
            "import struct,sys,time\n"
            "def d(t):\n"
            "  try:\n"
            "    g=time.gmtime(t)\n"
            "    if not 0<=g.tm_year-1900<=255: raise ValueError\n"
            "    return bytes([g.tm_year-1900,g.tm_mon,g.tm_mday,g.tm_hour,g.tm_min,g.tm_sec])+bytes(8)\n"
            "  except (OverflowError,ValueError,OSError):\n"
            "    return bytes([148,0,0,255,255,255])+bytes(8)\n"
            "n,p,s,loc,size,m,a,c,ac,u=sys.argv[1:]\n"
            "r=struct.pack(\"<260s260s260sIQ14sI14s14sI536s\",n.encode(),p.encode(),s.encode(),int(loc),int(size),"
            "d(int(m)),int(a),d(int(c)),d(int(ac)),int(u),bytes())\n"
            "sys.stdout.write(r.hex())\n";
    const qlntest::ToolRun run = qlntest::RunPython(script, arguments);
    // A gtest ASSERT needs a function that returns void, so a failed script is only recorded here
    // and its output still goes back to the caller.
    EXPECT_EQ(run.status, 0) << run.err;
    return run.out;
}

}  // namespace

TEST(FileInfoRecord, FileMatchesPackedReference)
{
    QLN_REQUIRE_TOOLS("python3");
    UtcZone utc;
    std::unique_ptr<DirectoryImpl> root(treetest::MakeDirectory());
    DirectoryImpl* dir = treetest::MakeDirectory();
    ASSERT_TRUE(root->AddChild(KString("Music"), dir));
    const std::int64_t kHuge = std::numeric_limits<std::int64_t>::max();
    // FSTimes takes creation, modification, access, while the record stores modification first.
    // The size needs more than 32 bits, and the access time has no year that fits a byte, so it
    // must come out as the filler date.
    FileImpl* file = NewFile(KString("/home/u/song.mp3"), FSTimes(0, 1700000000, kHuge), 0x21, 5000000000ull);
    file->SetLocation(0x12345678);
    file->SetUserValue(0xCAFEBABE);
    ASSERT_TRUE(dir->AddChild(KString("Song.mp3"), file));

    FileInfo info;
    // A byte that GetFileInfo leaves unwritten keeps 0xEE and breaks the comparison, which covers
    // the zeros behind each text and the 536 bytes at the end.
    std::memset(&info, 0xEE, sizeof info);
    file->GetFileInfo(&info);
    std::string expected = PythonRecord({"Song.mp3", "Music\\Song.mp3", "/home/u/song.mp3", "305419896", "5000000000",
                                         "1700000000", "33", "0", "9223372036854775807", "3405691582"});
    ASSERT_EQ(expected.size(), 2 * sizeof info) << "python3 reference failed";
    EXPECT_EQ(qlntest::Hex(&info, sizeof info), expected);
}

// A directory: attribute 0x10 added, location and size from its read-back
// extent (0 without one), no source path; the root has an empty path.
TEST(FileInfoRecord, DirectoriesTakeTheirExtent)
{
    QLN_REQUIRE_TOOLS("python3");
    UtcZone utc;
    std::unique_ptr<DirectoryImpl> root(NewDirectory(FSTimes(86400, 86400, 86400), 0));
    DirectoryImpl* dir = NewDirectory(FSTimes(86400, 86400, 86400), 0x02);
    ASSERT_TRUE(root->AddChild(KString("data"), dir));
    // With one child, the directory's own GetSize is 1; the record must still say 0, because its
    // size comes from the extent and not from the child count.
    ASSERT_TRUE(dir->AddChild(KString("a"), treetest::MakeFile()));

    FileInfo info;
    dir->GetFileInfo(&info);
    EXPECT_EQ(qlntest::Hex(&info, sizeof info),
              PythonRecord({"data", "data", "", "0", "0", "86400", "18", "86400", "86400", "0"}));
    // The braces copy the field first: the gtest macros bind their arguments by reference, and the
    // packed layout puts integers at unaligned offsets (attributes start at byte 806).
    EXPECT_EQ(std::uint32_t{info.location}, 0u);
    EXPECT_EQ(std::uint64_t{info.size}, 0u);

    dir->SetAttribute(AttrKeys::DirectoryAllocAttr, new DirectoryAllocAttr(261, 4096));
    dir->GetFileInfo(&info);
    EXPECT_EQ(qlntest::Hex(&info, sizeof info),
              PythonRecord({"data", "data", "", "261", "4096", "86400", "18", "86400", "86400", "0"}));

    root->GetFileInfo(&info);
    EXPECT_EQ(info.name[0], 0);
    EXPECT_EQ(info.path[0], 0);
    EXPECT_EQ(std::uint32_t{info.attributes}, 0x10u);
}

// Long UTF-8 texts are cut at a character boundary and always terminated.
TEST(FileInfoRecord, LongTextsStayTerminatedWholeCharacters)
{
    std::unique_ptr<DirectoryImpl> root(treetest::MakeDirectory());
    std::u16string name(200, u'\u00E9');  // 400 bytes of UTF-8
    std::string source = "/" + std::string(300, 'x');
    FileImpl* file = NewFile(KString(source.c_str()), FSTimes(), 0, 1);
    ASSERT_TRUE(root->AddChild(KString(name.c_str()), file));
    FileInfo info;
    file->GetFileInfo(&info);
    // A 260-byte field has room for 259 bytes and the terminator. Each character here takes two
    // bytes, so 129 fit in 258 and a 130th would be split; the ASCII source path fills all 259.
    EXPECT_EQ(std::strlen(info.name), 258u);  // 129 whole characters
    EXPECT_EQ(std::strlen(info.path), 258u);  // 129 characters
    EXPECT_EQ(std::strlen(info.sourcePath), 259u);
    EXPECT_EQ(KString::FromUtf8(info.name).GetLength(), 129);
}

TEST(DateRecord, ConvertsOrFillsAndValidates)
{
    UtcZone utc;
    struct Case {
        std::int64_t time;
        std::uint8_t expected[6];
        bool valid;
    };
    // The first byte counts years from 1900, so 2000 gives 100 and 255 (2155) is the last year
    // that fits. The two negative times are one second apart, on either side of the lower limit.
    const Case cases[] = {
            {0, {70, 1, 1, 0, 0, 0}, true},
            {951782400, {100, 2, 29, 0, 0, 0}, true},          // 2000-02-29
            {-2208988800, {0, 1, 1, 0, 0, 0}, true},           // 1900-01-01
            {-2208988801, {148, 0, 0, 255, 255, 255}, false},  // before 1900
            {5992819200, {148, 0, 0, 255, 255, 255}, false},   // 2159: past a year byte
            {std::numeric_limits<std::int64_t>::max(), {148, 0, 0, 255, 255, 255}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.time);
        std::uint8_t record[kDateRecordSize];
        std::memset(record, 0xAA, sizeof record);
        MakeDateRecord(c.time, record);
        EXPECT_EQ(std::memcmp(record, c.expected, 6), 0);
        for (int i = 6; i < kDateRecordSize; ++i)
            EXPECT_EQ(record[i], 0);
        EXPECT_EQ(IsValidDateRecord(record), c.valid);
    }
}
