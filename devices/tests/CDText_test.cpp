/*
 * Checks CD-Text in both directions: CDTextBuilder turns track texts into 18-byte packs, and
 * CDTextDecoder turns packs back into texts. The builder tests read the pack bytes directly: type,
 * track, sequence number, character position, 12 text bytes and a CRC. The decoder tests feed it
 * builder output that has been shuffled, cut, damaged or falsified, and compare the result with
 * the texts that went in. Further tests cover the split of packs into 6-bit subchannel symbols and
 * the mapping from pack type to text field. Element 0 of a text list is the disc, and the elements
 * after it are the tracks.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "devices/cd/CDTextBuilder.h"
#include "devices/cd/CDTextDecoder.h"
#include "devices/cd/SubchannelCRC.h"
#include "foundation/KException.h"
#include "foundation/ResultCode.h"
#include "testing/support/OutsideTools.h"

namespace {

// The explicit length keeps embedded terminators, so expected strings need their length spelled
// out as well.
std::string TextOf(const CDTextPack& pack) { return std::string(reinterpret_cast<const char*>(pack.data() + 4), 12); }

// Joins the 12 data bytes of the 0x8F packs in pack order, which for one block gives 36 bytes.
// Offsets used by the tests count from the start of this joined table, not from a pack.
std::vector<uint8_t> SizeInfoOf(const std::vector<CDTextPack>& packs)
{
    std::vector<uint8_t> info;
    for (const CDTextPack& p : packs)
        if (p[0] == 0x8F)
            info.insert(info.end(), p.begin() + 4, p.begin() + 16);
    return info;
}

// The constructor reports refusal by throwing, so building is enough to get the code; 0 stands for
// no exception.
int BuildCode(const std::vector<CDTextTrackInfo>& infos, bool doubleByte)
{
    try {
        CDTextBuilder builder(infos, doubleByte);
    } catch (const KException& e) {
        return e.GetCode();
    }
    return 0;
}

std::vector<uint8_t> Flatten(const std::vector<CDTextPack>& packs)
{
    std::vector<uint8_t> bytes;
    for (const CDTextPack& p : packs)
        bytes.insert(bytes.end(), p.begin(), p.end());
    return bytes;
}

TEST(CDTextBuilder, DefaultTitlesAndSizeInformation)
{
    // Empty texts make the builder supply titles: 11 bytes for the disc and 8 for the track, 19 in
    // all, so two title packs plus three of size information.
    const std::vector<CDTextTrackInfo> infos(2);
    const CDTextBuilder builder(infos, false);
    const std::vector<CDTextPack>& packs = builder.GetPacks();
    ASSERT_EQ(packs.size(), 5u);
    // "Audio disc\0" and "Track 1\0" run on across the two title packs.
    EXPECT_EQ(packs[0][0], 0x80);
    EXPECT_EQ(packs[0][1], 0);
    EXPECT_EQ(packs[0][2], 0);
    EXPECT_EQ(packs[0][3], 0);
    EXPECT_EQ(TextOf(packs[0]), std::string("Audio disc\0T", 12));
    // The second pack opens inside the text of track 1. Its position byte is 1 because the "T"
    // already went into the pack before.
    EXPECT_EQ(packs[1][1], 1);
    EXPECT_EQ(packs[1][2], 1);
    EXPECT_EQ(packs[1][3], 1);
    EXPECT_EQ(TextOf(packs[1]), std::string("rack 1\0\0\0\0\0\0", 12));

    const std::vector<uint8_t> info = SizeInfoOf(packs);
    ASSERT_EQ(info.size(), 36u);
    EXPECT_EQ(info[0], 0x00);  // ISO-8859-1
    // Bytes 1 and 2 are the first and last track number, both 1 on a disc with a single track.
    EXPECT_EQ(info[1], 1);
    EXPECT_EQ(info[2], 1);
    EXPECT_EQ(info[4], 2);  // packs of 0x80
    // Pack counts start at byte 4, one per type from 0x80, so type 0x8F lands at 4 + 15 = 19.
    for (int type = 0x81; type <= 0x8E; ++type)
        EXPECT_EQ(info[4 + type - 0x80], 0) << type;
    EXPECT_EQ(info[19], 3);  // 0x8F counts itself
    EXPECT_EQ(info[20], 4);  // last sequence number
    // In size packs the track byte holds the index 0 to 2 within the table, while the sequence
    // number runs on from the title packs.
    for (int i = 2; i < 5; ++i) {
        EXPECT_EQ(packs[i][0], 0x8F);
        EXPECT_EQ(packs[i][1], i - 2);
        EXPECT_EQ(packs[i][2], i);
        EXPECT_EQ(packs[i][3], 0);
    }
    EXPECT_EQ(builder.GetPackCount(0x80), 2);
    EXPECT_EQ(builder.GetPackCount(0x8F), 3);
    EXPECT_EQ(builder.GetPackCount(0x81), 0);
}

TEST(CDTextBuilder, CharacterPositionsAndTrackNumbers)
{
    std::vector<CDTextTrackInfo> infos(3);
    infos[0].performer = u"ABCDEFGHIJK";                               // 11 + terminator: one full pack
    infos[1].performer = u"01234567890123456789";                      // 20 characters
    infos[2].performer = u"abcdefghijklmnopqrstuvwxyzabcdefghijklmn";  // 40 characters
    const CDTextBuilder builder(infos, false);
    std::vector<CDTextPack> performer;
    for (const CDTextPack& p : builder.GetPacks())
        if (p[0] == 0x81)
            performer.push_back(p);
    // Texts of one type form one byte stream cut every 12 bytes. Track 1 occupies bytes 12 to 32
    // and track 2 bytes 33 to 73, so the pack starting at byte 36 has three characters of track 2
    // before it.
    ASSERT_EQ(performer.size(), 1u + 2u + 4u);  // 12 + 21 + 41 = 74 bytes, 7 packs
    EXPECT_EQ(performer[0][1], 0);
    EXPECT_EQ(performer[1][1], 1);  // next element starts a new pack
    EXPECT_EQ(performer[1][3], 0);
    EXPECT_EQ(performer[2][1], 1);
    EXPECT_EQ(performer[2][3], 12);  // 12 characters in the earlier pack
    EXPECT_EQ(performer[3][1], 2);   // "abc" of track 2 fit in the pack before
    EXPECT_EQ(performer[3][3], 3);
    // Here 15 is the true count, 48 - 33; the cap first matters in the pack after it.
    EXPECT_EQ(performer[4][3], 15);
    EXPECT_EQ(performer[5][3], 15);  // 27 characters before: capped at 15
    EXPECT_EQ(performer[6][3], 15);
    // Titles default, so type 0x80 precedes 0x81 in sequence order.
    EXPECT_LT(builder.GetPacks()[0][0], performer[0][0]);
}

TEST(CDTextBuilder, CharactersOutsideLatin1)
{
    std::vector<CDTextTrackInfo> infos(2);
    infos[0].title = u"\u00C9t\u00E9 \u4E2D";  // é and É fit ISO-8859-1, the ideograph does not
    // In single-byte mode a character without a Latin-1 code becomes a question mark, and the
    // build still succeeds.
    const CDTextBuilder single(infos, false);
    EXPECT_EQ(TextOf(single.GetPacks()[0]).substr(0, 6), std::string("\xC9t\xE9 ?\0", 6));

    // No CD-Text character code describes UTF-16: double-byte text is refused...
    EXPECT_EQ(BuildCode(infos, true), Result::NotSupported);
    // ...and Latin-1 text asked for as double-byte is written single-byte.
    infos[0].title = u"\u00C9t\u00E9";
    const CDTextBuilder latin(infos, true);
    // The top bit of byte 3 marks double-byte text. It has to agree with the character code in the
    // size information, or a reader would pair up single bytes.
    for (const CDTextPack& p : latin.GetPacks())
        EXPECT_EQ(p[3] & 0x80, 0);
    EXPECT_EQ(SizeInfoOf(latin.GetPacks())[0], 0x00);
    EXPECT_EQ(TextOf(latin.GetPacks()[0]).substr(0, 4), std::string("\xC9t\xE9\0", 4));
}

TEST(CDTextBuilder, RefusesWhatDoesNotFitOneBlock)
{
    // The list needs at least the disc element, and at most 99 tracks behind it: 100 elements
    // pass, 101 do not.
    EXPECT_EQ(BuildCode({}, false), Result::GeneralError);
    EXPECT_EQ(BuildCode(std::vector<CDTextTrackInfo>(101), false), Result::GeneralError);
    EXPECT_EQ(BuildCode(std::vector<CDTextTrackInfo>(100), false), 0);

    // Texts of 11 characters fill one pack each: 100 titles, 100 performers,
    // 47 composers and 5 packs of empty composers (53 terminators) make 252
    // text packs, 255 with the size information.
    std::vector<CDTextTrackInfo> infos(100);
    for (CDTextTrackInfo& info : infos) {
        info.title = u"ABCDEFGHIJK";
        info.performer = u"ABCDEFGHIJK";
    }
    for (size_t i = 0; i < 47; ++i)
        infos[i].composer = u"ABCDEFGHIJK";
    {
        const CDTextBuilder builder(infos, false);
        ASSERT_EQ(builder.GetPacks().size(), 255u);
        // Sequence numbers start at 0, so 255 packs end at 254, both in the size information and
        // in the last pack itself.
        EXPECT_EQ(SizeInfoOf(builder.GetPacks())[20], 254);
        EXPECT_EQ(builder.GetPacks().back()[2], 254);
    }
    // The 52 terminators left over still need 5 packs, so the added text is not absorbed by their
    // padding.
    infos[47].composer = u"ABCDEFGHIJK";  // one more pack: 256
    EXPECT_EQ(BuildCode(infos, false), Result::GeneralError);
    // A single text of 5001 bytes with its terminator needs 417 packs on its own, far past the
    // limit.
    infos[47].composer = KString(5000, u'x');
    EXPECT_EQ(BuildCode(infos, false), Result::GeneralError);
}

// The CRC of every pack agrees with binascii.crc_hqx (CRC-16/CCITT, start 0)
// inverted, as the CD-Text standard stores it.
TEST(CDTextBuilder, PackCRCsAgreeWithPython)
{
    QLN_REQUIRE_TOOLS("python3");
    // The texts are spread so that each of the six text types, 0x80 to 0x85, yields packs to
    // check.
    std::vector<CDTextTrackInfo> infos(4);
    infos[0].title = u"Quillon test disc";
    infos[0].performer = u"Performer";
    infos[1].songwriter = u"Songwriter one";
    infos[2].composer = u"Composer";
    infos[3].arranger = u"Arranger";
    infos[3].message = u"A message on track three";
    const CDTextBuilder builder(infos, false);
    const std::vector<uint8_t> bytes = Flatten(builder.GetPacks());
    // For each pack the script prints two numbers: the CRC it computes over the first 16 bytes,
    // and the one stored high byte first in bytes 16 and 17.
    const std::string script =
            "import binascii, sys\n"
            "data = sys.stdin.buffer.read()\n"
            "for i in range(0, len(data), 18):\n"
            "    print(binascii.crc_hqx(data[i:i + 16], 0) ^ 0xFFFF, data[i + 16] << 8 | data[i + 17])\n";
    const qlntest::ToolRun run = qlntest::RunPython(script, {}, std::string(bytes.begin(), bytes.end()));
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<unsigned long> numbers = qlntest::ParseNumbers(run.out);
    // Two numbers per pack; checking the count first keeps short output from passing and keeps the
    // pairs below in range.
    ASSERT_EQ(numbers.size(), 2 * builder.GetPacks().size());
    for (size_t i = 0; i < numbers.size(); i += 2)
        EXPECT_EQ(numbers[i], numbers[i + 1]) << "pack " << i / 2;
    // The project's own check must accept the same packs. The 16 is the number of bytes covered,
    // with the CRC right behind them.
    for (const CDTextPack& p : builder.GetPacks())
        EXPECT_TRUE(CheckSubchannelCRC(p.data(), 16));
}

TEST(CDTextSubchannel, SixBitSymbols)
{
    CDTextPack pack{};
    pack[0] = 0x80;
    // Since 37 is odd, these bytes all differ from one another modulo 256, so a swapped or
    // repeated byte would show. For example, 7 * 37 = 259 is stored as 3.
    for (int i = 1; i < 18; ++i)
        pack[static_cast<size_t>(i)] = static_cast<uint8_t>(i * 37);
    // Leftover content shows that the output is replaced, not appended to: two packs of 144 bits
    // give 2 * 24 = 48 symbols.
    std::vector<uint8_t> out = {1, 2, 3};
    CDTextPacksToSubchannel({pack, pack}, out);
    ASSERT_EQ(out.size(), 48u);
    // The first symbol is the top six bits of the first byte: 0x80 >> 2 = 0x20. The two bits left
    // over lead the next symbol, followed by the top four bits of the second byte.
    EXPECT_EQ(out[0], 0x20);
    EXPECT_EQ(out[1], (0x80 & 0x03) << 4 | pack[1] >> 4);
    // Reassembling the symbols gives the pack back; P and Q bits stay 0.
    for (size_t g = 0; g < 6; ++g) {
        // Four 6-bit symbols carry 24 bits, which are three pack bytes; six such groups cover the
        // first pack.
        const uint32_t v = uint32_t{out[4 * g]} << 18 | uint32_t{out[4 * g + 1]} << 12 | uint32_t{out[4 * g + 2]} << 6 |
                           out[4 * g + 3];
        EXPECT_EQ(v >> 16, pack[3 * g]);
        EXPECT_EQ((v >> 8) & 0xFF, pack[3 * g + 1]);
        EXPECT_EQ(v & 0xFF, pack[3 * g + 2]);
    }
    for (uint8_t b : out)
        EXPECT_EQ(b & 0xC0, 0);
    // An empty pack list must also clear what the earlier call left in the output.
    CDTextPacksToSubchannel({}, out);
    EXPECT_TRUE(out.empty());
}

// Every element has a title on purpose: the builder replaces empty titles with defaults, which
// would then not match the input after decoding. Other fields are left empty in places to show
// that they come back empty.
std::vector<CDTextTrackInfo> SampleDisc()
{
    std::vector<CDTextTrackInfo> infos(4);
    infos[0].title = u"Album title that runs over several packs";
    infos[0].performer = u"The Band";
    infos[1].title = u"One";
    infos[1].performer = u"The Band";
    infos[2].title = u"Caf\u00E9";
    infos[2].songwriter = u"Writer";
    infos[3].title = u"Three, the longest title of them all";
    infos[3].message = u"Bye";
    return infos;
}

// A failed ASSERT leaves this helper but not the calling test. The size check has to come before
// the loop, which indexes both lists.
void ExpectDecodedAs(const CDTextDecoder& decoder, const std::vector<CDTextTrackInfo>& infos)
{
    ASSERT_TRUE(decoder.IsComplete());
    const std::vector<CDTextTrackInfo>& decoded = decoder.GetTrackInfos();
    ASSERT_EQ(decoded.size(), infos.size());
    for (size_t i = 0; i < infos.size(); ++i)
        for (uint8_t type = 0x80; type <= 0x85; ++type)
            EXPECT_EQ(decoded[i].FieldOf(type), infos[i].FieldOf(type)) << "element " << i << " type " << int(type);
}

TEST(CDTextDecoder, DecodesBuiltPacksInAnyOrder)
{
    const std::vector<CDTextTrackInfo> infos = SampleDisc();
    const CDTextBuilder builder(infos, false);
    std::vector<CDTextPack> packs = builder.GetPacks();

    CDTextDecoder inOrder;
    const std::vector<uint8_t> bytes = Flatten(packs);
    inOrder.AddPacks(bytes.data(), bytes.size());
    ExpectDecodedAs(inOrder, infos);

    // Shuffled, with duplicates, fed in pieces.
    std::mt19937 random(1);
    std::vector<CDTextPack> shuffled = packs;
    shuffled.insert(shuffled.end(), packs.begin(), packs.begin() + 3);
    // The fixed seed repeats the same order from run to run with a given standard library, so a
    // failure can be reproduced.
    std::shuffle(shuffled.begin(), shuffled.end(), random);
    const std::vector<uint8_t> mixed = Flatten(shuffled);
    CDTextDecoder decoder;
    // These 97 bytes are five whole packs and 7 bytes of the sixth. The next call starts again at
    // byte 90, so the sixth arrives whole; a decoder that kept the 7 bytes would read everything
    // after them out of step.
    decoder.AddPacks(mixed.data(), 18 * 5 + 7);  // a partial pack is ignored
    decoder.AddPacks(mixed.data() + 18 * 5, mixed.size() - 18 * 5);
    ExpectDecodedAs(decoder, infos);
}

TEST(CDTextDecoder, IncompleteOrForeignPacks)
{
    const std::vector<CDTextTrackInfo> infos = SampleDisc();
    const std::vector<CDTextPack> packs = CDTextBuilder(infos, false).GetPacks();

    // A missing sequence number leaves the block incomplete.
    std::vector<CDTextPack> missing = packs;
    missing.erase(missing.begin() + 2);
    std::vector<uint8_t> bytes = Flatten(missing);
    CDTextDecoder decoder;
    decoder.AddPacks(bytes.data(), bytes.size());
    EXPECT_FALSE(decoder.IsComplete());
    // The missing pack arrives later.
    decoder.AddPacks(packs[2].data(), 18);
    ExpectDecodedAs(decoder, infos);

    // Packs of block 1 and of unknown types are ignored.
    std::vector<CDTextPack> foreign = packs;
    // Bits 4 to 6 of byte 3 hold the block number, so setting 0x10 moves a pack from block 0 to
    // block 1.
    for (CDTextPack& p : foreign)
        p[3] |= 0x10;
    CDTextPack junk{};
    junk[0] = 0x42;
    foreign.push_back(junk);
    bytes = Flatten(foreign);
    // The decoder is complete from the step above; without the reset its old texts would hide
    // whether the foreign packs were ignored.
    decoder.Reset();
    decoder.AddPacks(bytes.data(), bytes.size());
    EXPECT_FALSE(decoder.IsComplete());
    EXPECT_TRUE(decoder.GetTrackInfos().empty());
    // A null pointer is ignored even when the size claims data.
    decoder.AddPacks(nullptr, 100);
    EXPECT_FALSE(decoder.IsComplete());
}

TEST(CDTextDecoder, PrefersACopyWithAGoodCRC)
{
    const std::vector<CDTextTrackInfo> infos = SampleDisc();
    const std::vector<CDTextPack> packs = CDTextBuilder(infos, false).GetPacks();
    std::vector<CDTextPack> damaged = packs;
    // Byte 6 is the third text byte, so "Album" turns into "Al8um" while the stored CRC stays as
    // it was.
    damaged[0][6] ^= 0x5A;  // text damaged, CRC now wrong
    std::vector<uint8_t> bytes = Flatten(damaged);
    // This copy has the same sequence number as the damaged one and comes last, so a decoder that
    // kept the first arrival would fail here.
    bytes.insert(bytes.end(), packs[0].begin(), packs[0].end());  // a good copy behind it
    CDTextDecoder decoder;
    decoder.AddPacks(bytes.data(), bytes.size());
    ExpectDecodedAs(decoder, infos);
}

// Size information from the disc is bounded by the packs that are there.
TEST(CDTextDecoder, BoundsSizeInformationFromTheDisc)
{
    std::vector<CDTextTrackInfo> infos(2);
    infos[1].title = u"Song";
    std::vector<CDTextPack> packs = CDTextBuilder(infos, false).GetPacks();
    ASSERT_EQ(packs.size(), 5u);
    // Claim 200 tracks and 250 title packs; keep the last sequence number.
    packs[2][4 + 2] = 200;
    packs[2][4 + 4] = 250;
    // The edited pack needs a fresh CRC, so that its false numbers are judged by their bounds and
    // not dismissed as damage.
    for (CDTextPack& p : packs)
        StoreSubchannelCRC(p.data(), 16);
    const std::vector<uint8_t> bytes = Flatten(packs);
    CDTextDecoder decoder;
    decoder.AddPacks(bytes.data(), bytes.size());
    ASSERT_TRUE(decoder.IsComplete());
    const std::vector<CDTextTrackInfo>& decoded = decoder.GetTrackInfos();
    // The claimed 200 is cut to the disc plus 99 tracks. Tracks without any text are present but
    // empty, as element 2 shows.
    ASSERT_EQ(decoded.size(), 100u);  // track numbers end at 99
    EXPECT_EQ(decoded[0].title, u"Audio disc");
    EXPECT_EQ(decoded[1].title, u"Song");
    EXPECT_EQ(decoded[2].title, u"");
}

TEST(CDTextTrackInfo, FieldsByPackType)
{
    CDTextTrackInfo info;
    // FieldOf returns a reference, so the same call writes a field here and reads it in the
    // decoder tests.
    info.FieldOf(0x80) = u"t";
    info.FieldOf(0x81) = u"p";
    info.FieldOf(0x82) = u"s";
    info.FieldOf(0x83) = u"c";
    info.FieldOf(0x84) = u"a";
    info.FieldOf(0x85) = u"m";
    EXPECT_EQ(info.title, u"t");
    EXPECT_EQ(info.performer, u"p");
    EXPECT_EQ(info.songwriter, u"s");
    EXPECT_EQ(info.composer, u"c");
    EXPECT_EQ(info.arranger, u"a");
    EXPECT_EQ(info.message, u"m");
    // 0x86 is the first type past the text fields, and 0x8F is size information; neither has a
    // member to return, so both throw.
    EXPECT_THROW(info.FieldOf(0x86), KException);
    EXPECT_THROW(info.FieldOf(0x8F), KException);
}

}  // namespace
