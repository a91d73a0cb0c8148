#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "filesystems/iso9660/RRAttribs.h"
#include "filesystems/tree/FileTree.h"
#include "foundation/ByteOrder.h"
#include "foundation/KException.h"

using namespace FileSys;
using namespace FileSys::ISOLib;

namespace {

// The signatures of the entries of an area, in order.
std::vector<std::string> Signatures(const std::vector<std::uint8_t>& area)
{
    std::vector<std::string> out;
    for (size_t at = 0; at + 3 <= area.size(); at += area[at + 2]) {
        out.emplace_back(reinterpret_cast<const char*>(&area[at]), 2);
        if (area[at + 2] == 0)
            break;
    }
    return out;
}

struct Tree {
    std::unique_ptr<DirectoryImpl> root{NewDirectory(FSTimes(100, 200, 300), 0)};
    DirectoryImpl* sub = nullptr;
    FileImpl* file = nullptr;

    Tree()
    {
        sub = NewDirectory(FSTimes(1, 2, 3), 0);
        root->AddChild(KString("sub"), sub);
        for (const char* name : {"a", "b", "c"})
            sub->AddChild(KString(name), NewDirectory(FSTimes(), 0));
        file = NewFile(KString("/src/f"), FSTimes(1577934245, 1577934245, 1577934245), 0, 5);
        sub->AddChild(KString("ten_chars_"), file);
    }
};

TEST(RRAttribs, RootAnnouncesTheExtensionWithSPFirst)
{
    Tree t;
    std::unique_ptr<RRAttribs> rr(CreateRRAttribs(t.root.get(), KString(), DateBase{}, 0, true));
    EXPECT_EQ(Signatures(rr->directoryArea), (std::vector<std::string>{"SP", "PX", "TF", "ER"}));
    EXPECT_EQ(rr->directoryArea.size(), 7u + 44 + 26 + 185);
    // SUSP 5.3: SP, length 7, version 1, check bytes BE EF, skip count.
    EXPECT_EQ(rr->directoryArea[4], 0xBE);
    EXPECT_EQ(rr->directoryArea[5], 0xEF);
    EXPECT_EQ(rr->directoryArea[6], 0);
    // The entry area serves ".." records: no SP, no ER, no name.
    EXPECT_EQ(Signatures(rr->entryArea), (std::vector<std::string>{"PX", "TF"}));

    // In a "." record (34 fixed bytes) ER moves behind a CE entry; SP stays first.
    const SystemUseSplit split = SplitSystemUse(rr->directoryLengths, rr->directoryArea.size(), 254 - 34);
    EXPECT_EQ(split.kept, 7u + 44 + 26 + kCELength);
    EXPECT_EQ(split.moved, 185u);

    std::unique_ptr<RRAttribs> withXA(CreateRRAttribs(t.root.get(), KString(), DateBase{}, 14, true));
    EXPECT_EQ(withXA->directoryArea[6], 14);  // skip the CD-XA bytes
}

TEST(RRAttribs, EntriesOfFilesAndDirectories)
{
    Tree t;
    std::unique_ptr<RRAttribs> file(CreateRRAttribs(t.file, KString("ten_chars_"), DateBase{}, 0, false));
    EXPECT_EQ(file->entryArea.size(), 85u);  // PX 44, TF 26, NM 15
    EXPECT_TRUE(file->directoryArea.empty());
    EXPECT_EQ(file->entryLengths, (std::vector<std::uint8_t>{44, 26, 15}));
    EXPECT_EQ(LoadLE32(&file->entryArea[4]), 0100555u);  // mode
    EXPECT_EQ(LoadLE32(&file->entryArea[12]), 1u);       // links
    // TF: flags 7 and three UTC stamps with offset 0: 2020-01-02 03:04:05.
    const std::uint8_t* tf = &file->entryArea[44];
    EXPECT_EQ(tf[4], 7);
    const std::uint8_t stamp[7] = {120, 1, 2, 3, 4, 5, 0};
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(0, memcmp(tf + 5 + 7 * i, stamp, 7)) << i;

    // A directory with three child directories has 5 links in both areas.
    std::unique_ptr<RRAttribs> dir(CreateRRAttribs(t.sub, KString("sub"), DateBase{}, 0, false));
    EXPECT_EQ(LoadLE32(&dir->entryArea[4]), 040555u);
    EXPECT_EQ(LoadLE32(&dir->entryArea[12]), 5u);
    EXPECT_EQ(LoadLE32(&dir->directoryArea[12]), 5u);
    EXPECT_EQ(Signatures(dir->directoryArea), (std::vector<std::string>{"PX", "TF"}));
}

TEST(RRAttribs, LongNamesFitTheNMEntry)
{
    Tree t;
    std::unique_ptr<RRAttribs> n128(CreateRRAttribs(t.file, KString(std::string(128, 'n').c_str()), DateBase{}, 0, false));
    EXPECT_EQ(n128->entryLengths.back(), 133);
    // 200 three-byte characters: cut at a character boundary within 250 bytes.
    std::u16string wide(200, u'\u65e5');
    std::unique_ptr<RRAttribs> cut(CreateRRAttribs(t.file, KString(wide), DateBase{}, 0, false));
    EXPECT_EQ(cut->entryLengths.back(), 5 + 249);
    EXPECT_EQ(cut->entryArea.size(), 44u + 26 + 5 + 249);
}

TEST(RRAttribs, SplitKeepsRecordsWithinTheirRoom)
{
    const std::vector<std::uint8_t> lengths = {44, 26, 133};
    // Fits whole.
    SystemUseSplit s = SplitSystemUse(lengths, 203, 209);
    EXPECT_EQ(s.kept, 203u);
    EXPECT_EQ(s.moved, 0u);
    // NM moves out; PX, TF and CE stay.
    s = SplitSystemUse(lengths, 203, 120);
    EXPECT_EQ(s.kept, 44u + 26 + 28);
    EXPECT_EQ(s.moved, 133u);
    // Only the CE entry fits.
    s = SplitSystemUse(lengths, 203, 28);
    EXPECT_EQ(s.kept, 28u);
    EXPECT_EQ(s.moved, 203u);
    // Not even a CE entry fits: refused rather than an oversized record.
    EXPECT_THROW(SplitSystemUse(lengths, 203, 27), KException);
}

class RecordingSink : public IContinuationSink {
public:
    ContinuationPlace Append(const std::uint8_t* bytes, std::size_t n) override
    {
        pieces.emplace_back(bytes, bytes + n);
        return ContinuationPlace{77, 1000};
    }
    std::vector<std::vector<std::uint8_t>> pieces;
};

TEST(RRAttribs, WriteSystemUsePointsCEAtTheMovedEntries)
{
    Tree t;
    std::unique_ptr<RRAttribs> rr(CreateRRAttribs(t.file, KString(std::string(128, 'n').c_str()), DateBase{}, 0, false));
    RecordingSink sink;
    std::uint8_t record[255] = {};
    const size_t written = WriteSystemUse(rr->entryArea, rr->entryLengths, 120, record, sink);
    EXPECT_EQ(written, 44u + 26 + 28);
    ASSERT_EQ(sink.pieces.size(), 1u);
    EXPECT_EQ(sink.pieces[0].size(), 133u);
    EXPECT_EQ(sink.pieces[0][0], 'N');
    const std::uint8_t* ce = record + 70;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(ce), 2), "CE");
    EXPECT_EQ(ce[2], 28);
    EXPECT_EQ(LoadLE32(ce + 4), 77u);
    EXPECT_EQ(LoadLE32(ce + 12), 1000u);
    EXPECT_EQ(LoadLE32(ce + 20), 133u);
    EXPECT_EQ(ce[27], 133);  // big-endian half of the length
}

}  // namespace
