#include <gtest/gtest.h>

#include <memory>
#include <span>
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
std::vector<std::string> Signatures(std::span<const std::uint8_t> area)
{
    std::vector<std::string> out;
    for (size_t at = 0; at + 3 <= area.size(); at += area[at + 2]) {
        out.emplace_back(reinterpret_cast<const char*>(&area[at]), 2);
        if (area[at + 2] == 0)
            break;
    }
    return out;
}

// The length byte of each entry (SUSP 4.1), in order.
std::vector<std::uint8_t> Lengths(std::span<const std::uint8_t> area)
{
    std::vector<std::uint8_t> out;
    for (size_t at = 0; at + 3 <= area.size() && area[at + 2] != 0; at += area[at + 2])
        out.push_back(area[at + 2]);
    return out;
}

// An area of entries of these lengths.
std::vector<std::uint8_t> AreaOf(const std::vector<std::uint8_t>& lengths)
{
    std::vector<std::uint8_t> area;
    for (std::uint8_t n : lengths) {
        const size_t at = area.size();
        area.resize(at + n);
        area[at + 2] = n;
    }
    return area;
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
    EXPECT_EQ(Signatures(rr->DirectoryArea()), (std::vector<std::string>{"SP", "PX", "TF", "ER"}));
    EXPECT_EQ(rr->DirectoryArea().size(), 7u + 44 + 26 + 185);
    // SUSP 5.3: SP, length 7, version 1, check bytes BE EF, skip count.
    EXPECT_EQ(rr->DirectoryArea()[4], 0xBE);
    EXPECT_EQ(rr->DirectoryArea()[5], 0xEF);
    EXPECT_EQ(rr->DirectoryArea()[6], 0);
    // The entry area serves ".." records: no SP, no ER, no name.
    EXPECT_EQ(Signatures(rr->EntryArea()), (std::vector<std::string>{"PX", "TF"}));

    // In a "." record (34 fixed bytes) ER moves behind a CE entry; SP stays first.
    const SystemUseSplit split = SplitSystemUse(rr->DirectoryArea(), 254 - 34);
    EXPECT_EQ(split.kept, 7u + 44 + 26 + kCELength);
    EXPECT_EQ(split.moved, 185u);

    std::unique_ptr<RRAttribs> withXA(CreateRRAttribs(t.root.get(), KString(), DateBase{}, 14, true));
    EXPECT_EQ(withXA->DirectoryArea()[6], 14);  // skip the CD-XA bytes
}

TEST(RRAttribs, EntriesOfFilesAndDirectories)
{
    Tree t;
    std::unique_ptr<RRAttribs> file(CreateRRAttribs(t.file, KString("ten_chars_"), DateBase{}, 0, false));
    EXPECT_EQ(file->EntryArea().size(), 85u);  // PX 44, TF 26, NM 15
    EXPECT_TRUE(file->DirectoryArea().empty());
    EXPECT_EQ(Lengths(file->EntryArea()), (std::vector<std::uint8_t>{44, 26, 15}));
    EXPECT_EQ(LoadLE32(&file->EntryArea()[4]), 0100555u);  // mode
    EXPECT_EQ(LoadLE32(&file->EntryArea()[12]), 1u);       // links
    // TF: flags 7 and three UTC stamps with offset 0: 2020-01-02 03:04:05.
    const std::uint8_t* tf = &file->EntryArea()[44];
    EXPECT_EQ(tf[4], 7);
    const std::uint8_t stamp[7] = {120, 1, 2, 3, 4, 5, 0};
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(0, memcmp(tf + 5 + 7 * i, stamp, 7)) << i;

    // A directory with three child directories has 5 links in both areas.
    std::unique_ptr<RRAttribs> dir(CreateRRAttribs(t.sub, KString("sub"), DateBase{}, 0, false));
    EXPECT_EQ(LoadLE32(&dir->EntryArea()[4]), 040555u);
    EXPECT_EQ(LoadLE32(&dir->EntryArea()[12]), 5u);
    EXPECT_EQ(LoadLE32(&dir->DirectoryArea()[12]), 5u);
    EXPECT_EQ(Signatures(dir->DirectoryArea()), (std::vector<std::string>{"PX", "TF"}));
}

TEST(RRAttribs, LongNamesFitTheNMEntry)
{
    Tree t;
    std::unique_ptr<RRAttribs> n128(CreateRRAttribs(t.file, KString(std::string(128, 'n').c_str()), DateBase{}, 0, false));
    EXPECT_EQ(Lengths(n128->EntryArea()).back(), 133);
    // 200 three-byte characters: cut at a character boundary within 250 bytes.
    std::u16string wide(200, u'\u65e5');
    std::unique_ptr<RRAttribs> cut(CreateRRAttribs(t.file, KString(wide), DateBase{}, 0, false));
    EXPECT_EQ(Lengths(cut->EntryArea()).back(), 5 + 249);
    EXPECT_EQ(cut->EntryArea().size(), 44u + 26 + 5 + 249);
}

TEST(RRAttribs, SplitKeepsRecordsWithinTheirRoom)
{
    const std::vector<std::uint8_t> area = AreaOf({44, 26, 133});
    // Fits whole.
    SystemUseSplit s = SplitSystemUse(area, 209);
    EXPECT_EQ(s.kept, 203u);
    EXPECT_EQ(s.moved, 0u);
    // NM moves out; PX, TF and CE stay.
    s = SplitSystemUse(area, 120);
    EXPECT_EQ(s.kept, 44u + 26 + 28);
    EXPECT_EQ(s.moved, 133u);
    // Only the CE entry fits.
    s = SplitSystemUse(area, 28);
    EXPECT_EQ(s.kept, 28u);
    EXPECT_EQ(s.moved, 203u);
    // Not even a CE entry fits: refused rather than an oversized record.
    EXPECT_THROW(SplitSystemUse(area, 27), KException);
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
    const size_t written = WriteSystemUse(rr->EntryArea(), 120, record, sink);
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
