// The player library's Ogg Opus decoding as the SDK loads it (dlopen of
// the built file): chains as libopusfile decodes them, the channel mapping
// families libopusfile does not open as ffmpeg decodes them, packets that
// do not decode and comment headers of any size, each checked against the
// outside decoders and the calls against each other.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "platform/player/QlnPlayer.h"
#include "platform/player/fuzz/CallsAgree.h"
#include "platform/player/tests/PlayerUnderTest.h"
#include "testing/support/AudioCorpus.h"
#include "testing/support/AudioFixtures.h"
#include "testing/support/OpusMappings.h"
#include "testing/support/ScratchDir.h"
#include "testing/support/SystemCallFilter.h"

namespace {

using namespace qlntest;
using namespace playertest;

// Calls edit(page, packet, length) for every packet of every page of the
// Ogg file behind its two headers' (layout: its bytes as they were; pages:
// OggPages of them), in order, none going on to another page, then writes
// the checksum of each page of edited anew.
template <typename Edit>
void EditAudioPackets(const std::string& layout, std::string& edited,
                      const std::vector<std::pair<std::size_t, std::size_t>>& pages, Edit edit)
{
    for (std::size_t i = 2; i < pages.size(); ++i) {
        const auto [at, size] = pages[i];
        const auto segments = static_cast<unsigned char>(layout[at + 26]);
        std::size_t packet = at + 27 + segments;
        std::size_t length = 0;
        for (std::size_t segment = 0; segment < segments; ++segment) {
            length += static_cast<unsigned char>(layout[at + 27 + segment]);
            if (static_cast<unsigned char>(layout[at + 27 + segment]) == 255)
                continue;
            edit(i, packet, length);
            packet += length;
            length = 0;
        }
        RechecksumOggPage(edited, at, size);
    }
}

// A chained Ogg Opus file (encodes joined end to end, as a stream recording
// or a joined album is) plays as libopusfile, its reference decoder, decodes
// it as a stream: every link, also of another channel count, each with its
// own pre-skip and end; the PCM opusdec decodes of the links read from a
// pipe (at 48 kHz, converted to 44100 Hz: near ours, not equal), and the
// play time that PCM's length. A link of another codec ends the decoding
// there, also one under the serial number of the link before (which
// libopusfile would decode as Opus packets): the play and the information
// block say that the file ends early, and the block names the codec that
// follows. (Such a chain played its first link alone, as a whole file.)
TEST_F(PlayerTest, ChainedOpusLinksPlayAsLibopusfileDecodesThem)
{
    QLN_REQUIRE_TOOLS("opusdec");
    const ToneSpec first{"first.opus", "libopus", 48000, 2, 2.0};
    const ToneSpec second{"second.opus", "libopus", 48000, 2, 1.5, 550};
    const ToneSpec mono{"mono.opus", "libopus", 48000, 1, 1.0, 330};
    const ToneSpec vorbis{"vorbis.ogg", "libvorbis", 44100, 2, 1.0};
    const struct {
        const char* name;
        std::vector<ToneSpec> links;
        bool endsEarly;          // at the last link, of another codec
        bool oneSerial = false;  // every link under one serial number
    } chains[] = {
            {"one link", {first}, false},
            {"two links", {first, second}, false},
            {"a mono link between", {first, mono, second}, false},
            {"a Vorbis link behind", {first, vorbis}, true},
            {"a Vorbis link behind, under one serial number", {first, vorbis}, true, true},
    };
    std::map<std::string, std::string> made;
    for (const auto& chain : chains) {
        SCOPED_TRACE(chain.name);
        std::string bytes;
        std::string played;  // the bytes of the links played
        for (const ToneSpec& link : chain.links) {
            std::string& path = made[link.name];
            if (path.empty())
                path = MakeTone(dir.Path(""), link);
            ASSERT_FALSE(path.empty());
            played = bytes;
            bytes += chain.oneSerial ? WithSerial(ScratchDir::ReadAll(path), 7) : ScratchDir::ReadAll(path);
        }
        if (!chain.endsEarly)
            played = bytes;
        const std::string path = dir.Write("chain.opus", bytes);
        Capture capture;
        InfoBlock info;
        ASSERT_TRUE(DecodeAndDescribe(path, capture, info));
        const std::string reference =
                RunToolOk({"opusdec", "--quiet", "--rate", "48000", "--no-dither", "--force-stereo", "-", "-"}, played)
                        .out;
        const std::uint64_t frames = reference.size() / 4;
        EXPECT_EQ((frames * 44100 + 24000) / 48000, capture.pcm.size() / 4) << frames << " frames at 48 kHz";
        EXPECT_LT(RelativeRmsDifference(capture.pcm, ReferenceAt44100({reference, 48000, {}})), 0.01)
                << "the PCM differs";
        EXPECT_EQ(capture.pcm.size() / 4, info.At<std::uint64_t>(QLN_MP3_INFO_FRAMES));
        EXPECT_EQ(chain.endsEarly ? QLN_MP3_ENDS_EARLY | QLN_MP3_FORMAT_CHANGES : 0u,
                  info.At<std::uint32_t>(QLN_MP3_INFO_DAMAGE));
        EXPECT_EQ(chain.endsEarly ? (std::vector<std::string>{"started", "ends early", "finished"})
                                  : (std::vector<std::string>{"started", "finished"}),
                  capture.events);
        if (chain.endsEarly) {
            EXPECT_EQ(4u, info.At<std::uint32_t>(QLN_MP3_INFO_CHANGED_FORMAT));
            EXPECT_EQ(44100u, info.At<std::uint32_t>(QLN_MP3_INFO_CHANGED_RATE));
            EXPECT_EQ(2u, info.At<std::uint32_t>(QLN_MP3_INFO_CHANGED_CHANNELS));
        }
        EXPECT_EQ(0, unlink(path.c_str()));
    }
}

// Ogg Opus of the channel mapping families libopusfile does not open (255,
// of no defined order, as ffmpeg writes more than 8 channels; 2,
// ambisonics) decodes as ffmpeg decodes it through libopus's multistream
// decoder, whole (3 s): its first two channels (at 48 kHz: converted to
// 44100 Hz, by sox for the reference, near ours), and of ambisonics the
// omnidirectional W on both; the information block says its channels, 48 kHz
// and format 5, and that it is whole. A header the decoder does not take
// (family 3, whose table is a demixing matrix; a mapping table naming a
// channel no stream decodes) is refused, its refusal naming why, and never
// walked as MPEG audio: the file went to the MPEG walk, which found frames
// in the Opus packets (of the 16 channels: 0.072 s of MP3 "frames", played
// as silence). A header whose streams no packet holds (255) is refused, its
// refusal saying so; a packet whose framing lies (a sub-packet length, a
// TOC byte), which the decoder refuses, is left out, as ffmpeg leaves it
// out (20 ms), and every call says that the file is damaged there. (Both
// were timed whole, while the play told of damage and delivered silence in
// their place.) Every call agrees (fuzz/CallsAgree.h).
TEST_F(PlayerTest, OpusOfEveryChannelMappingDecodesAsFfmpegDecodesIt)
{
    const QlnPlayerCheck::PlayerCalls calls{Library().play, Library().stop, Library().free, Library().info,
                                            Library().infoUntil};
    int copies = 0;
    for (const OpusMappingTone& tone : OpusMappingTones()) {
        SCOPED_TRACE(tone.name);
        const std::string path = MakeOpusMappingTone(dir.Path(""), tone);
        ASSERT_FALSE(path.empty());
        const std::string bytes = ScratchDir::ReadAll(path);
        const auto fresh = [&] { return dir.Write(std::to_string(++copies) + "-" + tone.name, bytes); };
        for (const std::string& finding : QlnPlayerCheck::CheckCalls(calls, path, fresh, {}).findings)
            ADD_FAILURE() << finding;
        Capture capture;
        InfoBlock info;
        const bool described = DecodeAndDescribe(path, capture, info);
        EXPECT_EQ(tone.Decodes(), described);
        if (!tone.Decodes()) {
            const std::string refusal(reinterpret_cast<const char*>(info.bytes + QLN_MP3_INFO_REFUSAL));
            using Header = OpusMappingTone::Header;
            const std::string expected =
                    tone.header == Header::Family3
                            ? "Ogg Opus of channel mapping family 3 (ambisonics through a demixing matrix), which the "
                              "player does not decode"
                    : tone.header == Header::StreamsBeyondPackets
                            ? "Ogg Opus of channel mapping family 255, 4 channels, of which nothing decodes: its "
                              "packets "
                              "do not fit the 255 streams its identification header names"
                            : "Ogg Opus whose identification header is broken";
            EXPECT_EQ(expected, refusal);
            continue;
        }
        if (!described)
            continue;
        const std::vector<std::string> events = tone.Damaged()
                                                        ? std::vector<std::string>{"started", "damaged", "finished"}
                                                        : std::vector<std::string>{"started", "finished"};
        EXPECT_EQ(events, capture.events);
        EXPECT_EQ((std::uint64_t{3} * 48000 - (tone.Damaged() ? 960 : 0)) * 44100 / 48000, capture.pcm.size() / 4);
        EXPECT_EQ(capture.pcm.size() / 4, info.At<std::uint64_t>(QLN_MP3_INFO_FRAMES));
        EXPECT_EQ(5u, info.At<std::uint32_t>(QLN_MP3_INFO_FORMAT));
        EXPECT_EQ(48000u, info.At<std::uint32_t>(QLN_MP3_INFO_SOURCE_RATE));
        EXPECT_EQ(static_cast<std::uint32_t>(tone.channels), info.At<std::uint32_t>(QLN_MP3_INFO_SOURCE_CHANNELS));
        EXPECT_EQ(tone.Damaged() ? QLN_MP3_DAMAGED : 0u, info.At<std::uint32_t>(QLN_MP3_INFO_DAMAGE));
        if (tone.Damaged()) {
            // The packet begins where the page before it ends.
            const auto pages = OggPages(bytes);
            const std::size_t page = MiddlePageBeginningAPacket(bytes, pages);
            const std::uint64_t preSkip = LittleEndianAt(bytes, pages[0].first + 28 + 10, 2);
            const double at = (LittleEndianAt(bytes, pages[page - 1].first + 6, 8) - preSkip) / 48000.0;
            EXPECT_NEAR(at, info.At<double>(QLN_MP3_INFO_DAMAGED_AT), 0.001);
            ASSERT_EQ(1u, capture.milliseconds.size());
            EXPECT_NEAR(at * 1000, capture.milliseconds[0], 1);
        }
        const std::string reference = OpusMappingReferencePcm(path, tone);
        EXPECT_EQ(reference.size(), capture.pcm.size());
        EXPECT_LT(RelativeRmsDifference(capture.pcm, reference), 0.001) << "the PCM differs";
    }
}

// Ogg Opus of those families plays as a chain link by link, each with its
// own header (a 4-channel link of family 255, then an ambisonic one: 6 s,
// each as ffmpeg decodes it alone), and past a page lost from its middle,
// whose packets are left out (as ffmpeg leaves them out): the play and the
// information block say where it is damaged, and its length is the 3 s
// less the lost page's samples (by the granule positions around it).
TEST_F(PlayerTest, OpusOfThoseFamiliesPlaysItsChainsAndPastALostPage)
{
    const std::vector<OpusMappingTone> tones = OpusMappingTones();
    const OpusMappingTone& four = tones.at(1);
    const OpusMappingTone& ambisonic = tones.at(2);
    const std::string first = MakeOpusMappingTone(dir.Path(""), four);
    const std::string second = MakeOpusMappingTone(dir.Path(""), ambisonic);
    ASSERT_FALSE(first.empty() || second.empty());
    const std::string bytes = ScratchDir::ReadAll(first);

    const std::string chain = dir.Write("chain.opus", bytes + ScratchDir::ReadAll(second));
    Capture capture;
    InfoBlock info;
    ASSERT_TRUE(DecodeAndDescribe(chain, capture, info));
    EXPECT_EQ((std::vector<std::string>{"started", "finished"}), capture.events);
    EXPECT_EQ(6u * 44100, capture.pcm.size() / 4);
    EXPECT_EQ(0u, info.At<std::uint32_t>(QLN_MP3_INFO_DAMAGE));
    EXPECT_EQ(4u, info.At<std::uint32_t>(QLN_MP3_INFO_SOURCE_CHANNELS));
    EXPECT_LT(RelativeRmsDifference(capture.pcm,
                                    OpusMappingReferencePcm(first, four) + OpusMappingReferencePcm(second, ambisonic)),
              0.01)
            << "the PCM differs";

    const auto pages = OggPages(bytes);
    ASSERT_GE(pages.size(), 5u);
    const std::size_t lost = pages.size() / 2;
    const auto granule = [&](std::size_t page) { return LittleEndianAt(bytes, pages[page].first + 6, 8); };
    const std::uint64_t preSkip = LittleEndianAt(bytes, pages[0].first + 28 + 10, 2);
    const std::string cut =
            dir.Write("lost-page.opus", bytes.substr(0, pages[lost].first) + bytes.substr(pages[lost + 1].first));
    Capture damaged;
    ASSERT_TRUE(DecodeAndDescribe(cut, damaged, info));
    const std::uint64_t frames = 3 * 48000 - (granule(lost) - granule(lost - 1));
    EXPECT_EQ((frames * 44100 + 24000) / 48000, damaged.pcm.size() / 4);
    EXPECT_EQ(damaged.pcm.size() / 4, info.At<std::uint64_t>(QLN_MP3_INFO_FRAMES));
    EXPECT_EQ(QLN_MP3_DAMAGED, Damage(info));
    EXPECT_NEAR((granule(lost - 1) - preSkip) / 48000.0, info.At<double>(QLN_MP3_INFO_DAMAGED_AT), 0.001);
    EXPECT_EQ((std::vector<std::string>{"started", "damaged", "finished"}), damaged.events);
}

// Ogg Opus that libopusfile decodes (ffmpeg's stereo, channel mapping
// family 0) with a packet the decoder refuses (the first packet that
// begins a page, from the middle page on, made one frame of code 3 whose
// padding runs past its end, RFC 6716 3.2.5: its length stays) plays
// silence of its length, and every call says that the file is damaged
// there; a file none of whose packets decodes is refused, its refusal
// saying why. Every call agrees (fuzz/CallsAgree.h). (The first was timed
// whole while the play told of damage; the second was timed whole and
// played as silence.)
TEST_F(PlayerTest, OpusPacketsThatDoNotDecodeAreToldByEveryCall)
{
    const std::string path = MakeTone(dir.Path(""), {"stereo.opus", "libopus", 48000, 2, 3.0});
    ASSERT_FALSE(path.empty());
    const std::string bytes = ScratchDir::ReadAll(path);
    const auto pages = OggPages(bytes);
    const auto misframe = [](std::string& file, std::size_t packet) {
        file[packet] = static_cast<char>(file[packet] | 3);
        file.replace(packet + 1, 5, "\x41\xff\xff\xff\xff");
    };
    std::string one = bytes;
    const std::size_t page = MiddlePageBeginningAPacket(bytes, pages);
    const std::size_t packet = pages[page].first + 27 + static_cast<unsigned char>(bytes[pages[page].first + 26]);
    EXPECT_EQ(0, bytes[packet] & 3) << "not a packet of one frame";
    misframe(one, packet);
    RechecksumOggPage(one, pages[page].first, pages[page].second);
    // Every packet of every page behind the two headers' (none goes on to
    // another page).
    std::string all = bytes;
    EditAudioPackets(bytes, all, pages, [&](std::size_t, std::size_t packet, std::size_t) { misframe(all, packet); });

    const QlnPlayerCheck::PlayerCalls calls{Library().play, Library().stop, Library().free, Library().info,
                                            Library().infoUntil};
    int copies = 0;
    const struct {
        std::string name;
        const std::string& bytes;
        bool decodes;
    } files[] = {{"one.opus", one, true}, {"all.opus", all, false}};
    for (const auto& file : files) {
        SCOPED_TRACE(file.name);
        const std::string damaged = dir.Write(file.name, file.bytes);
        const auto fresh = [&] { return dir.Write(std::to_string(++copies) + "-" + file.name, file.bytes); };
        for (const std::string& finding : QlnPlayerCheck::CheckCalls(calls, damaged, fresh, {}).findings)
            ADD_FAILURE() << finding;
        Capture capture;
        InfoBlock info;
        if (!file.decodes) {
            EXPECT_FALSE(DecodeAndDescribe(damaged, capture, info));
            EXPECT_STREQ("Ogg Opus of channel mapping family 0, 2 channels, of which nothing decodes: its packets do "
                         "not fit the one stream its identification header names",
                         reinterpret_cast<const char*>(info.bytes + QLN_MP3_INFO_REFUSAL));
            continue;
        }
        ASSERT_TRUE(DecodeAndDescribe(damaged, capture, info));
        EXPECT_EQ((std::vector<std::string>{"started", "damaged", "finished"}), capture.events);
        EXPECT_EQ(3u * 44100, capture.pcm.size() / 4);
        EXPECT_EQ(QLN_MP3_DAMAGED, Damage(info));
        // The packet begins where the page before it ends.
        const std::uint64_t preSkip = LittleEndianAt(bytes, pages[0].first + 28 + 10, 2);
        const double at = (LittleEndianAt(bytes, pages[page - 1].first + 6, 8) - preSkip) / 48000.0;
        EXPECT_NEAR(at, info.At<double>(QLN_MP3_INFO_DAMAGED_AT), 0.001);
        ASSERT_EQ(1u, capture.milliseconds.size());
        EXPECT_NEAR(at * 1000, capture.milliseconds[0], 1);
    }
}

// Ogg Opus whose comment header is longer than the longest audio packet the
// player holds (16 MiB): a cover picture of 13 MB, whose base64 makes the
// OpusTags packet about 17.4 MB, as opusenc --picture writes it, of 12
// channels (channel mapping family 255, libopus's multistream decoder's),
// plays whole (4 s, as opusinfo times it), as ffmpeg decodes it. (It was
// refused: the walk dropped the header as too long and took the first
// audio packet for it.)
TEST_F(PlayerTest, OpusWithACommentHeaderOfAnySizePlaysWhole)
{
    QLN_REQUIRE_TOOLS("opusenc");
    // A cover of 13 MB of image data.
    constexpr std::size_t kImageBytes = 13000000;
    const std::string cover = dir.Write("cover.png", CoverPng(kImageBytes));
    const std::string wave = dir.Path("tones.wav");
    const std::string path = dir.Path("pictured.opus");
    ASSERT_TRUE(RunToolOk({"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i", ChannelTones(12, 4), "-c:a",
                           "pcm_s16le", wave})
                        .Ok());
    ASSERT_TRUE(RunToolOk({"opusenc", "--quiet", "--picture", cover, wave, path}).Ok());
    EXPECT_GT(ScratchDir::ReadAll(path).size(), 16u << 20);  // nearly all of it the comment header
    Capture capture;
    InfoBlock info;
    ASSERT_TRUE(DecodeAndDescribe(path, capture, info));
    EXPECT_EQ((std::vector<std::string>{"started", "finished"}), capture.events);
    EXPECT_EQ(4u * 44100, capture.pcm.size() / 4);
    EXPECT_EQ(capture.pcm.size() / 4, info.At<std::uint64_t>(QLN_MP3_INFO_FRAMES));
    EXPECT_EQ(12u, info.At<std::uint32_t>(QLN_MP3_INFO_SOURCE_CHANNELS));
    EXPECT_EQ(0u, Damage(info));
    const std::string reference = OpusMappingReferencePcm(path, {"", 255, 12});
    EXPECT_EQ(reference.size(), capture.pcm.size());
    EXPECT_LT(RelativeRmsDifference(capture.pcm, reference), 0.001) << "the PCM differs";
}

// A file measured again as it was is answered from what its first measuring
// kept, whatever its format, without a read of it (a child whose reads all
// fail gets the same block); and a family 0 Ogg Opus file's comment header
// (a cover of 6 MB) is passed over in the one read of its first measuring,
// libopusfile handed an empty one in its place, without being held: the
// file plays whole, as opusdec decodes it. (Each measuring read the whole
// file, the first twice, libopusfile holding the header.)
TEST_F(PlayerTest, AFileMeasuredAgainIsNotReadAndACommentHeaderIsReadOnce)
{
    QLN_REQUIRE_TOOLS("opusenc", "opusdec");
    const std::string cover = dir.Write("cover.png", CoverPng(6000000));
    const std::string wave = MakeTone(dir.Path(""), {"tone.wav", "pcm_s16le", 48000, 2, 2.0});
    ASSERT_FALSE(wave.empty());
    const std::string opus = dir.Path("pictured.opus");
    ASSERT_TRUE(RunToolOk({"opusenc", "--quiet", "--picture", cover, wave, opus}).Ok());
    const std::string flac = MakeTone(dir.Path(""), {"tone.flac", "flac", 44100, 2, 2.0});
    ASSERT_FALSE(flac.empty());
    for (const std::string& path : {opus, flac, wave}) {
        SCOPED_TRACE(path);
        const std::uint64_t size = ScratchDir::ReadAll(path).size();
        InfoBlock first;
        int described = 0;
        EXPECT_LT(BytesReadBy([&] { described = Library().info(path.c_str(), first.bytes); }), size + (1u << 20))
                << "the file was read more than once";
        ASSERT_NE(0, described);
        const int again = RunRefusing({{SYS_read, EIO}, {SYS_pread64, EIO}, {SYS_readv, EIO}, {SYS_preadv, EIO}}, [&] {
            InfoBlock kept;
            return Library().info(path.c_str(), kept.bytes) != 0 &&
                                   std::memcmp(kept.bytes, first.bytes, sizeof kept.bytes) == 0
                           ? 0
                           : 1;
        });
        EXPECT_EQ(0, again) << "measured again, or answered otherwise";
    }
    Capture capture;
    InfoBlock info;
    ASSERT_TRUE(DecodeAndDescribe(opus, capture, info));
    EXPECT_EQ((std::vector<std::string>{"started", "finished"}), capture.events);
    EXPECT_EQ(2u * 44100, capture.pcm.size() / 4);
    EXPECT_EQ(0u, Damage(info));
    const std::string reference = OpusMappingReferencePcm(opus, {"", 0, 2});
    EXPECT_EQ(reference.size(), capture.pcm.size());
    EXPECT_LT(RelativeRmsDifference(capture.pcm, reference), 0.001) << "the PCM differs";
}

// Packets of a family 0 file whose TOC gives them no length (code 3 of
// seven 20 ms frames, 140 ms, past the 120 ms a packet holds), every other
// one: libopusfile, its reference decoder, leaves them out unseen, and so
// does the player, which tells where the first is by every call, as of
// families 2 and 255. (The file played as a whole one, half its length.)
TEST_F(PlayerTest, OpusPacketsOfNoLengthAreLeftOutAndToldByEveryCall)
{
    QLN_REQUIRE_TOOLS("opusdec");
    const std::string path = MakeTone(dir.Path(""), {"stereo.opus", "libopus", 48000, 2, 3.0});
    ASSERT_FALSE(path.empty());
    std::string bytes = ScratchDir::ReadAll(path);
    const auto pages = OggPages(bytes);
    std::size_t packets = 0;
    std::size_t firstPage = 0;
    EditAudioPackets(bytes, bytes, pages, [&](std::size_t page, std::size_t packet, std::size_t length) {
        if (++packets % 2 == 0 && length >= 2) {
            bytes[packet] = static_cast<char>(bytes[packet] | 3);
            bytes[packet + 1] = 7;
            firstPage = firstPage != 0 ? firstPage : page;
        }
    });
    ASSERT_NE(0u, firstPage);
    const std::string damaged = dir.Write("lengthless.opus", bytes);
    const QlnPlayerCheck::PlayerCalls calls{Library().play, Library().stop, Library().free, Library().info,
                                            Library().infoUntil};
    int copies = 0;
    const auto fresh = [&] { return dir.Write(std::to_string(++copies) + "-lengthless.opus", bytes); };
    for (const std::string& finding : QlnPlayerCheck::CheckCalls(calls, damaged, fresh, {}).findings)
        ADD_FAILURE() << finding;
    Capture capture;
    InfoBlock info;
    ASSERT_TRUE(DecodeAndDescribe(damaged, capture, info));
    EXPECT_EQ((std::vector<std::string>{"started", "damaged", "finished"}), capture.events);
    EXPECT_EQ(QLN_MP3_DAMAGED, Damage(info));
    // Where the page of the first ends, at the latest.
    const std::uint64_t preSkip = LittleEndianAt(bytes, pages[0].first + 28 + 10, 2);
    EXPECT_LE(info.At<double>(QLN_MP3_INFO_DAMAGED_AT),
              (LittleEndianAt(bytes, pages[firstPage].first + 6, 8) - preSkip) / 48000.0);
    // What opusdec decodes (through libopusfile) of the file, at 48 kHz.
    const std::string decoded = dir.Path("lengthless.wav");
    ASSERT_TRUE(RunToolOk({"opusdec", "--quiet", "--force-wav", damaged, decoded}).Ok());
    const double seconds = static_cast<double>(ScratchDir::ReadAll(decoded).size() - 44) / (48000 * 4);
    EXPECT_NEAR(seconds, capture.pcm.size() / 4 / 44100.0, 0.001);
}

// A family 0 file whose first audio packet is made one of code 1 whose two
// frames cannot be of equal length (RFC 6716 3.2.3: an odd count of bytes
// behind its TOC byte), which also plays two frames where one was: the
// packets of its first audio page play longer than the page's granule
// position, so that libopusfile refuses to open the stream, and opusdec,
// its reference decoder, decodes nothing. The file is refused, the refusal
// saying so. (It said that nothing of the file decodes, though every other
// packet does.)
TEST_F(PlayerTest, OpusWhoseFirstPageTimingLibopusfileRefusesIsRefusedWithThatCause)
{
    QLN_REQUIRE_TOOLS("opusdec");
    const std::string path = MakeTone(dir.Path(""), {"stereo.opus", "libopus", 48000, 2, 3.0});
    ASSERT_FALSE(path.empty());
    std::string bytes = ScratchDir::ReadAll(path);
    const auto [at, size] = OggPages(bytes).at(2);
    const std::size_t lacing = at + 27;
    std::size_t last = lacing;  // the first packet's last lacing value
    while (static_cast<unsigned char>(bytes[last]) == 255)
        ++last;
    std::size_t length = 255 * (last - lacing) + static_cast<unsigned char>(bytes[last]);
    const std::size_t packet = lacing + static_cast<unsigned char>(bytes[at + 26]);
    ASSERT_EQ(0, bytes[packet] & 3) << "not a packet of one frame";
    bytes[packet] = static_cast<char>(bytes[packet] | 1);
    std::size_t pageSize = size;
    if ((length - 1) % 2 == 0) {  // one byte fewer behind the TOC byte
        ASSERT_NE(0, bytes[last]);
        bytes[last] = static_cast<char>(bytes[last] - 1);
        bytes.erase(packet + --length, 1);
        --pageSize;
    }
    RechecksumOggPage(bytes, at, pageSize);
    const std::string damaged = dir.Write("first-undecodable.opus", bytes);

    Capture capture;
    InfoBlock info;
    EXPECT_FALSE(DecodeAndDescribe(damaged, capture, info));
    EXPECT_STREQ("Ogg Opus of channel mapping family 0, 2 channels, which libopusfile refuses: the packets that end "
                 "on its first audio page play longer than the page's granule position",
                 reinterpret_cast<const char*>(info.bytes + QLN_MP3_INFO_REFUSAL));
    const std::string decoded = dir.Path("first-undecodable.wav");
    EXPECT_FALSE(RunTool({"opusdec", "--quiet", "--force-wav", damaged, decoded}).Ok()) << "opusdec decodes the file";
}

}  // namespace
