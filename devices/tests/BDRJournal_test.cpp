// The record a BD-R session keeps beside its image: read back whole or not
// at all, and what it tells beside each side file.
#include <gtest/gtest.h>

#include <vector>

#include "devices/image/BDRJournal.h"

using namespace DrvLib;

namespace {

TEST(BDRJournal, ARecordReadsBackWholeOrNotAtAll)
{
    const BDRJournal kept{0x1122334455667788ull, 0x99AABBCCDDEEFF00ull, "W.img"};
    std::vector<uint8_t> bytes = kept.Bytes();
    bytes.resize(BDRJournal::kRoom);  // the rest of its room
    BDRJournal read;
    ASSERT_TRUE(read.Parse(bytes.data(), bytes.size()));
    EXPECT_EQ(kept.began, read.began);
    EXPECT_EQ(kept.commits, read.commits);
    EXPECT_EQ("W.img", read.image);
    // Torn, cut short, never written (the room's zeros), or a side file or
    // bound kept there by a library before this one: no record.
    std::vector<uint8_t> torn = bytes;
    torn[14] ^= 1;
    const std::vector<uint8_t> zeros(BDRJournal::kRoom, 0);
    const std::vector<uint8_t> bound{'Q', 'L', 'N', 'S', 1, 2, 3, 4, 5, 6, 7, 8, 0, 0, 0, 0, 9, 9, 9, 9, 9, 9, 9, 9};
    for (const std::vector<uint8_t>& other :
         {torn, std::vector<uint8_t>(bytes.begin(), bytes.begin() + 30), zeros, bound})
        EXPECT_FALSE(BDRJournal().Parse(other.data(), other.size()));
}

// Beside the side file of the state the session began on it bounds what the
// session wrote, until it names the state it commits and its temporary side
// file is gone (renamed into place); beside the one it commits, nothing is
// left to free; beside any other state it bounds nothing.
TEST(BDRJournal, WhatItTellsBesideEachSideFile)
{
    constexpr uint64_t kBegan = 11, kCommits = 22, kOther = 33;
    const struct {
        uint64_t commits, seal, identity;
        bool writing;
        BDRJournal::Tells tells;
    } cases[] = {
            {0, kBegan, kOther, false, BDRJournal::Tells::Began},
            {kCommits, kBegan, kOther, true, BDRJournal::Tells::Began},
            {kCommits, kBegan, kOther, false, BDRJournal::Tells::Nothing},
            {kCommits, kOther, kCommits, false, BDRJournal::Tells::Committed},
            {kCommits, kOther, kCommits, true, BDRJournal::Tells::Committed},
            {0, kOther, kOther, true, BDRJournal::Tells::Nothing},
            {kCommits, kOther, kOther, true, BDRJournal::Tells::Nothing},
    };
    for (const auto& c : cases) {
        const BDRJournal journal{kBegan, c.commits, "W.img"};
        EXPECT_EQ(c.tells, journal.Of(c.seal, c.identity, c.writing))
                << c.commits << " " << c.seal << " " << c.identity << " " << c.writing;
    }
}

TEST(BDRJournal, ItsNameAndItsTemporarySideFilesComeFromTheImagesName)
{
    const std::string name = BDRJournal::NameOf("W.img");
    EXPECT_TRUE(BDRJournal::IsName(name));
    EXPECT_NE(name, BDRJournal::NameOf("W.iso"));
    EXPECT_EQ(name.substr(0, name.size() - 3) + "new", BDRJournal::SideNameOf(name));
    for (const char* other : {".qln-0123456789abcdef.bdi.new", ".qln-0123456789ABCDEF.bdi.tmp",
                              ".qln-0000000000a7e02d-7a46b478295f595a.tmp", "W.bdi"})
        EXPECT_FALSE(BDRJournal::IsName(other)) << other;
}

}  // namespace
