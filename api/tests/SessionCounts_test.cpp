// What a host is told of a data session too large for its medium: 145 with
// the sectors the session asks for and the medium's room, "(N sectors, M
// free)", N - M being exactly the sectors of file data that must go, for
// every project kind that writes a file system of its own, on blank media of
// several kinds and on the image recorder's images up to the last sector
// address; and a cause named in the log wherever the answer is another code.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "api/include/QlnSDK.h"
#include "api/tests/HostBurnSupport.h"
#include "api/tests/HostRig.h"
#include "foundation/ResultCode.h"
#include "testing/MediumProfile.h"
#include "testing/support/ScratchDir.h"

namespace {

namespace fs = std::filesystem;

using Testing::MediumKind;

constexpr std::uint64_t kSector = 2048;

struct Kind {
    const char* name;
    int type;
    int revision = 0;  // of the UDF options; 0: the project's own
    int partitionType = 0;
};
// An image of the image recorder (its data image's capacity reaches the last
// sector address; a Blu-ray UDF 2.60 project's is a BD-R), or a blank medium
// of the kind in "D".
struct Medium {
    const char* name;
    bool image;
    MediumKind kind = MediumKind::DvdPlusR;
};

constexpr Kind kIso{"ISO 9660 level 3", QLN_PROJECT_ISO};
constexpr Kind kUdf{"UDF 1.02", QLN_PROJECT_UDF};
constexpr Kind kUdf250{"UDF 2.50", QLN_PROJECT_UDF, 0x0250};
constexpr Kind kSparable{"UDF 2.01 sparable", QLN_PROJECT_UDF, 0x0201, 2};
constexpr Kind kVirtual{"UDF 1.50 virtual", QLN_PROJECT_UDF, 0x0150, 1};
constexpr Kind kBridge{"ISO 9660 + UDF", QLN_PROJECT_ISO_UDF};
constexpr Kind kDvdVideo{"DVD-Video", QLN_PROJECT_DVD_VIDEO};
constexpr Kind kBluray{"Blu-ray", QLN_PROJECT_BLURAY};
constexpr Kind kBluray260{"Blu-ray UDF 2.60", QLN_PROJECT_BLURAY, 0x0260};
constexpr Medium kImage{"the image recorder's data image", true};
constexpr Medium kBdRImage{"the image recorder's BD-R image", true};
constexpr Medium kDvdR{"a DVD+R", false, MediumKind::DvdPlusR};
constexpr Medium kCdR{"a CD-R", false, MediumKind::CdR};
constexpr Medium kBdRe{"a BD-RE", false, MediumKind::BdRe};
// 128 files of 64 GiB fill the sector addresses there are.
constexpr std::uint64_t kPart = std::uint64_t{1} << 25;

struct SessionCountsTest : apitest::HostTest {
    // A project of the kind on the medium: the files of files (sparse) below
    // the folder the kind wants its data in, the first of them of a size the
    // test sets, and two small files beside them.
    struct Shape {
        Kind kind;
        Medium medium;
        int files = 1;
        std::uint64_t otherSectors = 0;  // of each file but the first
        int entries = 0;                 // small files more, ten to a folder
        bool later = false;              // a second session: the medium holds one
    };

    fs::path root;
    std::vector<fs::path> files;
    int session = -1;  // CreateProject's: -1 a new disc, 0 continuing the last session

    void Make(const Shape& shape)
    {
        root = dir.Path() / "tree";
        fs::remove_all(root);
        for (int i = 0; i < shape.entries; ++i)
            qlntest::WriteFile(root / "many" / ("d" + std::to_string(i / 10)) / ("f" + std::to_string(i) + ".txt"),
                               std::string(1 + i % 3000, 'x'));
        const char* folder = shape.kind.type == QLN_PROJECT_DVD_VIDEO ? "VIDEO_TS"
                             : shape.kind.type == QLN_PROJECT_BLURAY  ? "BDMV/STREAM"
                                                                      : "data";
        fs::create_directories(root / folder);
        qlntest::WriteFile(root / "a.txt", "small\n");
        qlntest::WriteFile(root / "sub" / "b.bin", std::string(5000, 'b'));
        files.clear();
        for (int i = 0; i < shape.files; ++i) {
            char name[32];
            if (shape.kind.type == QLN_PROJECT_DVD_VIDEO)
                std::snprintf(name, sizeof name, "VTS_%02d_1.VOB", i + 1);
            else
                std::snprintf(name, sizeof name, "%05d.m2ts", i + 1);
            files.push_back(root / folder / name);
            std::ofstream(files.back()).close();
            if (i > 0)
                fs::resize_file(files.back(), shape.otherSectors * kSector);
        }
        if (shape.medium.image) {
            fs::remove(dir.Path() / "disc.iso");
            fs::remove(dir.Path() / "disc.bdi");
            UseImageRecorder(dir / "disc.iso");
        } else {
            drive->InsertMedium(shape.medium.kind);
            ASSERT_EQ(0, SetBurnDevice('D'));
        }
        session = -1;
        if (shape.later) {
            // The first session: a few files the second one takes over.
            const fs::path first = dir.Path() / "first";
            fs::remove_all(first);
            qlntest::WriteFile(first / "old" / "kept.txt", "first session\n");
            qlntest::WriteFile(first / "old" / "deep" / "kept.bin", std::string(9000, 'k'));
            StartProject(shape.kind);
            ASSERT_EQ(0, apitest::AddFolder((first / "").string(), "\\"));
            ASSERT_EQ(0, SetOptions(hostburn::DataOptions(false)));
            BurnProject();
            session = 0;
        }
    }

    // A project of the kind, on the medium as Make left it.
    void StartProject(const Kind& kind)
    {
        EXPECT_EQ(0, CreateProject(kind.type, session));
        if (kind.revision != 0) {
            EXPECT_EQ(0, SetUDFOptions(kind.revision, kind.partitionType, 0, 0, 0, 0, 0));
        }
        if (kind.type == QLN_PROJECT_ISO || kind.type == QLN_PROJECT_ISO_UDF || kind.type == QLN_PROJECT_DVD_VIDEO) {
            ISOInfoEx info;
            EXPECT_EQ(0, GetISOInfoEx(&info));
            info.level = 3;
            EXPECT_EQ(0, SetISOInfoEx(info));
        }
    }

    struct Answer {
        int code = 0;
        std::uint64_t sectors = 0;  // N, 0 when the log names none
        std::uint64_t room = 0;     // M
        std::string log;
        std::uint64_t Over() const { return sectors - room; }
    };

    // Prepare of the project whose first file has bytes.
    Answer Prepare(const Shape& shape, std::uint64_t bytes)
    {
        fs::resize_file(files.front(), bytes);
        StartProject(shape.kind);
        EXPECT_EQ(0, apitest::AddFolder((root / "").string(), "\\"));
        ClearProcessLog();
        Answer answer;
        answer.code = ::Prepare();
        answer.log = SavedLog();
        std::tie(answer.sectors, answer.room) = hostburn::TooMuchDataCounts(answer.log);
        return answer;
    }

    // The first file as large as the medium's room (its capacity, or the
    // free sectors of a medium that holds a session) and 1000 sectors more:
    // refused, and its counts tell the largest that fits.
    void FindLargest(const Shape& shape, std::uint64_t* largest)
    {
        MediumInformation medium;
        std::memset(&medium, 0, sizeof medium);
        ASSERT_EQ(0, CreateProject(shape.kind.type, session));
        ASSERT_EQ(0, GetMediumInformation(-1, &medium));
        const std::uint64_t others = (shape.files - 1) * shape.otherSectors;
        const auto room = static_cast<std::uint64_t>((session == -1 ? medium.capacity : medium.freeSpace) / kSector);
        const std::uint64_t probe = (room > others ? room - others : 0) + 1000;
        const Answer first = Prepare(shape, probe * kSector);
        ASSERT_EQ(Result::TooMuchDataForMode, first.code) << first.log;
        ASSERT_GT(first.sectors, first.room) << first.log;
        ASSERT_GT(probe, first.Over());
        *largest = probe - first.Over();
    }

    // 0, or 145 with both counts; any other code with its cause logged.
    static void ExpectAnHonestAnswer(const Answer& a)
    {
        if (a.code == Result::TooMuchDataForMode) {
            EXPECT_GT(a.sectors, a.room) << a.log;
        } else if (a.code != 0) {
            EXPECT_EQ(std::string::npos, a.log.find("Image end is not set")) << a.log;
            EXPECT_EQ(std::string::npos, a.log.find("failed: \r\n")) << a.log;
        }
    }
};

// For each project kind on each medium, a first file 1, 2, 10, 1,000 and
// 100,000 sectors (and near the last sector address 2 GiB) larger than the
// largest that fits: refused with counts whose difference, taken off that
// file, leaves a project that fits, and one sector less a project still
// refused. The sessions past the last sector address hold many files, none
// too large for its UDF file entry; a session of UDF 2.50 or of the Blu-ray
// project lays its metadata mirror out behind the data on a boundary of 32
// sectors, a sparable partition its sparing tables and spare area, a virtual
// one its table's entry at the end of a packet, each tail counted where the
// smaller session puts it.
TEST_F(SessionCountsTest, WhatMustGoIsTheDifferenceOfTheCounts)
{
    Start(true);
    // A DVD-Video disc has 99 title sets.
    constexpr std::uint64_t kTitleSet = 43383000;
    const std::vector<Shape> shapes = {
            {kIso, kDvdR},
            {kIso, kCdR},
            {kIso, kImage, 2},
            {kIso, kImage, 128, kPart},
            {kUdf, kCdR},
            {kUdf, kImage, 128, kPart},
            {kUdf250, kDvdR},
            {kUdf250, kCdR},
            {kUdf250, kImage, 128, kPart},
            {kSparable, kDvdR},
            {kVirtual, kCdR},
            {kBridge, kBdRe},
            {kBridge, kImage, 128, kPart},
            {kDvdVideo, kDvdR},
            {kDvdVideo, kImage, 99, kTitleSet},
            {kBluray, kBdRe},
            {kBluray, kImage},     // the image recorder's BD-RE image
            {kBluray260, kImage},  // the image recorder's BD-R image
    };
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(std::string(shape.kind.name) + " on " + shape.medium.name + ", " +
                     std::to_string(shape.files) + " files");
        Make(shape);
        std::uint64_t largest = 0;
        ASSERT_NO_FATAL_FAILURE(FindLargest(shape, &largest));
        std::vector<std::uint64_t> overs = {1, 2, 10, 1000, 100000};
        if (shape.medium.image && shape.kind.type != QLN_PROJECT_BLURAY)
            overs.push_back(std::uint64_t{1} << 20);
        for (const std::uint64_t over : overs) {
            SCOPED_TRACE(std::to_string(over) + " sectors over");
            // Not a whole number of sectors: taking sectors off is taking
            // their bytes.
            const std::uint64_t bytes = (largest + over) * kSector - 100;
            const Answer refused = Prepare(shape, bytes);
            ASSERT_EQ(Result::TooMuchDataForMode, refused.code) << refused.log;
            EXPECT_EQ(over, refused.Over()) << refused.log;
            const Answer taken = Prepare(shape, bytes - refused.Over() * kSector);
            EXPECT_EQ(0, taken.code) << taken.log;
            const Answer less = Prepare(shape, bytes - (refused.Over() - 1) * kSector);
            EXPECT_EQ(Result::TooMuchDataForMode, less.code) << less.log;
            EXPECT_EQ(1u, less.Over()) << less.log;
        }
        // Around the largest, each answer is 0 or 145 with the counts.
        for (std::uint64_t sectors = largest - 2; sectors <= largest + 2; ++sectors) {
            const Answer a = Prepare(shape, sectors * kSector);
            EXPECT_EQ(sectors <= largest ? 0 : Result::TooMuchDataForMode, a.code) << sectors << a.log;
            ExpectAnHonestAnswer(a);
        }
    }
}

// What must go does not depend on how many entries the session writes: the
// structures that grow with them (directories, file entries, a UDF metadata
// file and its mirror on their 32-sector clusters, a virtual allocation
// table) are counted where the smaller session puts them. For each kind with
// a tree of no, a few, dozens and hundreds of small files in folders, in a
// first session and in one that continues the medium's: the largest first
// file that fits is found (it fits, one sector more does not), and a file k
// sectors larger is refused with N - M = k, whatever k is against the
// clusters.
TEST_F(SessionCountsTest, WhatMustGoIsExactWhateverTheEntries)
{
    Start(true);
    const std::vector<Shape> shapes = {
            {kBluray260, kBdRImage, 1, 0, 0},
            {kBluray260, kBdRImage, 1, 0, 3},
            {kBluray260, kBdRImage, 1, 0, 40},
            {kBluray260, kBdRImage, 1, 0, 400},
            {kBluray260, kBdRImage, 1, 0, 3, true},
            {kBluray260, kBdRImage, 1, 0, 40, true},
            {kBluray260, kBdRImage, 1, 0, 400, true},
            {kBluray, kBdRe, 1, 0, 400},
            {kIso, kDvdR, 1, 0, 400},
            {kIso, kDvdR, 1, 0, 400, true},
            {kUdf, kDvdR, 1, 0, 400},
            {kUdf, kDvdR, 1, 0, 400, true},
            {kUdf, kImage, 128, kPart, 400},
            {kUdf250, kDvdR, 1, 0, 40},
            {kUdf250, kDvdR, 1, 0, 400},
            {kUdf250, kDvdR, 1, 0, 400, true},
            {kUdf250, kBdRe, 1, 0, 400, true},
            {kUdf250, kImage, 128, kPart, 400},
            {kSparable, kDvdR, 1, 0, 400},
            {kVirtual, kCdR, 1, 0, 400},
            {kVirtual, kCdR, 1, 0, 400, true},
            {kBridge, kDvdR, 1, 0, 400},
            {kBridge, kDvdR, 1, 0, 400, true},
            {kDvdVideo, kDvdR, 1, 0, 400},
    };
    const std::vector<std::uint64_t> overs = {1, 2, 16, 31, 32, 33, 63, 64, 65, 96, 97, 128, 129, 300, 1000};
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(std::string(shape.kind.name) + " on " + shape.medium.name + ", " + std::to_string(shape.entries) +
                     " small files" + (shape.later ? ", second session" : ""));
        Make(shape);
        std::uint64_t largest = 0;
        ASSERT_NO_FATAL_FAILURE(FindLargest(shape, &largest));
        // The largest that fits: it fits, and one sector more does not.
        ASSERT_EQ(0, Prepare(shape, largest * kSector).code);
        for (const std::uint64_t over : overs) {
            SCOPED_TRACE(std::to_string(over) + " sectors over");
            const Answer refused = Prepare(shape, (largest + over) * kSector);
            ASSERT_EQ(Result::TooMuchDataForMode, refused.code) << refused.log;
            EXPECT_EQ(over, refused.Over()) << refused.log;
        }
    }
}

// A file whose UDF file entry cannot hold the allocation descriptors of its
// extents (of 1 GiB at most each) is refused with 172 and a log line that
// names it, where the data fit the medium; where they do not, 145 with the
// counts comes first.
TEST_F(SessionCountsTest, AFileTooLargeForItsEntryIsNamed)
{
    Start(true);
    struct Case {
        Kind kind;
        std::uint64_t sectors;  // of the file
        int code;
    };
    // One sector less the entry's head and its extended attributes of 132
    // bytes, in extents of 524,287 sectors: file entries of 176 bytes and
    // short allocation descriptors of 8 (UDF 1.02, 1.50): 217; extended file
    // entries of 216 bytes (UDF 2.00, 2.01): 212; with long descriptors of
    // 16, as a metadata partition (UDF 2.50) or a virtual one asks: 106, and
    // 108 for a file entry of 1.50.
    const std::vector<Case> cases = {
            {{"UDF 1.50", QLN_PROJECT_UDF, 0x0150}, 217 * 524287ull + 1, Result::FileTooBig},
            {{"UDF 1.50 sparable", QLN_PROJECT_UDF, 0x0150, 2}, 217 * 524287ull, 0},
            {{"UDF 1.50 sparable", QLN_PROJECT_UDF, 0x0150, 2}, 217 * 524287ull + 1, Result::FileTooBig},
            {{"UDF 1.50 virtual", QLN_PROJECT_UDF, 0x0150, 1}, 108 * 524287ull, 0},
            {{"UDF 1.50 virtual", QLN_PROJECT_UDF, 0x0150, 1}, 108 * 524287ull + 1, Result::FileTooBig},
            {{"UDF 2.00", QLN_PROJECT_UDF, 0x0200}, 212 * 524287ull, 0},
            {{"UDF 2.00", QLN_PROJECT_UDF, 0x0200}, 212 * 524287ull + 1, Result::FileTooBig},
            {{"UDF 2.01", QLN_PROJECT_UDF, 0x0201}, 212 * 524287ull, 0},
            {{"UDF 2.01", QLN_PROJECT_UDF, 0x0201}, 212 * 524287ull + 1, Result::FileTooBig},
            {{"UDF 2.01 sparable", QLN_PROJECT_UDF, 0x0201, 2}, 212 * 524287ull, 0},
            {{"UDF 2.01 sparable", QLN_PROJECT_UDF, 0x0201, 2}, 212 * 524287ull + 1, Result::FileTooBig},
            {{"UDF 2.01 virtual", QLN_PROJECT_UDF, 0x0201, 1}, 106 * 524287ull, 0},
            {{"UDF 2.01 virtual", QLN_PROJECT_UDF, 0x0201, 1}, 106 * 524287ull + 1, Result::FileTooBig},
            {{"ISO 9660 + UDF 2.01", QLN_PROJECT_ISO_UDF, 0x0201}, 212 * 524287ull + 1, Result::FileTooBig},
            {{"UDF 2.50", QLN_PROJECT_UDF, 0x0250}, 106 * 524287ull, 0},
            {{"UDF 2.50", QLN_PROJECT_UDF, 0x0250}, 106 * 524287ull + 1, Result::FileTooBig},
            {{"Blu-ray UDF 2.50", QLN_PROJECT_BLURAY, 0x0250}, 106 * 524287ull + 1, Result::TooMuchDataForMode},
            {{"Blu-ray UDF 2.60", QLN_PROJECT_BLURAY, 0x0260}, 120 * 524288ull, Result::TooMuchDataForMode},
            {{"ISO 9660 + UDF", QLN_PROJECT_ISO_UDF}, 217 * 524287ull, 0},
            {{"ISO 9660 + UDF", QLN_PROJECT_ISO_UDF}, 217 * 524287ull + 1, Result::FileTooBig},
            {{"ISO 9660 + UDF 2.50", QLN_PROJECT_ISO_UDF, 0x0250}, 106 * 524287ull + 1, Result::FileTooBig},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.kind.name) + ", " + std::to_string(c.sectors) + " sectors");
        const Shape shape{c.kind, {"the image recorder", true}};
        Make(shape);
        const Answer a = Prepare(shape, c.sectors * kSector);
        EXPECT_EQ(c.code, a.code) << a.log;
        ExpectAnHonestAnswer(a);
        if (c.code == Result::FileTooBig) {
            EXPECT_NE(std::string::npos, a.log.find("is too large for its UDF file entry")) << a.log;
            EXPECT_NE(std::string::npos, a.log.find("00001.m2ts")) << a.log;
        }
    }
}

}  // namespace
