// record_drive_replies: writes seed inputs of the drive-reply harnesses from
// the emulated recorder. The queries of fuzz_drive_replies and
// fuzz_media_queries (DriveQueries.h) run against the recorder holding each
// medium, and the recorder's replies become an input that answers the same
// queries one by one:
//   fuzz_drive_replies/<medium>.bin        every medium, blank
//   fuzz_media_queries/<medium>-blank.bin  every medium, blank
//   fuzz_media_queries/<medium>-two.bin    two closed sessions with file
//                                          systems (and CD-Text on CDs)
//   fuzz_cdtext_decoder/<name>.bin         a split byte and the packs of
//                                          READ TOC format 5
//   fuzz_sense_format/<kk-aa-qq>-fixed.bin and -descriptor.bin: every
//                                          sense the recorder gave, fixed as
//                                          it came and in descriptor format
//
//   record_drive_replies <folder>   (testdata/fuzz/make_seeds.sh runs it)
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "devices/cd/CDTextBuilder.h"
#include "devices/fuzz/DriveQueries.h"
#include "testing/EmulatedRecorder.h"

namespace {

struct Medium {
    Testing::MediumKind kind;
    const char* name;
};

const Medium kMedia[] = {
        {Testing::MediumKind::CdRom, "cd-rom"},
        {Testing::MediumKind::CdR, "cd-r"},
        {Testing::MediumKind::CdRw, "cd-rw"},
        {Testing::MediumKind::DvdRom, "dvd-rom"},
        {Testing::MediumKind::DvdR, "dvd-r"},
        {Testing::MediumKind::DvdRDualLayer, "dvd-r-dl"},
        {Testing::MediumKind::DvdRwSequential, "dvd-rw-seq"},
        {Testing::MediumKind::DvdRwRestricted, "dvd-rw-ro"},
        {Testing::MediumKind::DvdPlusR, "dvd+r"},
        {Testing::MediumKind::DvdPlusRDualLayer, "dvd+r-dl"},
        {Testing::MediumKind::DvdPlusRw, "dvd+rw"},
        {Testing::MediumKind::DvdRam, "dvd-ram"},
        {Testing::MediumKind::BdRom, "bd-rom"},
        {Testing::MediumKind::BdR, "bd-r"},
        {Testing::MediumKind::BdRPow, "bd-r-pow"},
        {Testing::MediumKind::BdRRandom, "bd-r-rrm"},
        {Testing::MediumKind::BdRe, "bd-re"},
};

// Every sense the recorder gave, by key, ASC and ASCQ.
std::map<std::string, std::vector<std::uint8_t>> senses;

qlntest::Reply Forward(Testing::EmulatedRecorder& recorder, const qlntest::RecordedCommand& c)
{
    std::vector<std::uint8_t> data = c.direction != 0 ? c.dataOut : std::vector<std::uint8_t>(c.length);
    Platform::ScsiCommand command;
    command.cdb = c.cdb.data();
    command.cdbLength = static_cast<std::uint8_t>(c.cdb.size());
    command.data = data.empty() ? nullptr : data.data();
    command.transferLength = c.hasBuffer ? c.length : 0;
    command.direction = !c.hasBuffer || c.length == 0 ? Platform::DataDirection::None
                        : c.direction != 0            ? Platform::DataDirection::ToDevice
                                                      : Platform::DataDirection::FromDevice;
    const Platform::ScsiOutcome outcome = recorder.Execute(command);
    if (!outcome.Succeeded()) {
        char name[16];
        std::snprintf(name, sizeof name, "%02x-%02x-%02x", outcome.SenseKey(), outcome.Asc(), outcome.Ascq());
        senses[name].assign(outcome.sense, outcome.sense + outcome.senseLength);
        return qlntest::Reply::Sense(outcome.SenseKey(), outcome.Asc(), outcome.Ascq());
    }
    if (command.direction != Platform::DataDirection::FromDevice)
        data.clear();
    data.resize(data.size() - std::min<std::size_t>(outcome.residual, data.size()));
    return qlntest::Reply::Data(std::move(data));
}

template <class Ask>
std::vector<std::uint8_t> Record(Testing::EmulatedRecorder& recorder, Ask ask)
{
    std::vector<std::uint8_t> input;
    qlntest::CapturingLogger log;
    qlntest::RecordingDevice device(qlntest::MakeInfo("QLNEMU", "RECORDER"), &log);
    device.respond = [&](const qlntest::RecordedCommand& c) {
        qlntest::Reply reply = Forward(recorder, c);
        fuzzreplies::AppendReply(reply, input);
        return reply;
    };
    ask(device, log);
    return input;
}

void Write(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<CDTextTrackInfo> SampleCDText()
{
    std::vector<CDTextTrackInfo> infos(3);
    infos[0].title = u"Recorded Album";
    infos[0].performer = u"Artist";
    infos[0].songwriter = u"Writer";
    infos[1].title = u"First";
    infos[1].composer = u"Composer";
    infos[2].title = u"Second";
    infos[2].arranger = u"Arranger";
    infos[2].message = u"Note";
    return infos;
}

// A primary volume descriptor (ECMA-119 8.4) of a volume of size sectors.
void PutDescriptor(std::uint8_t* sector, std::uint32_t size)
{
    sector[0] = 1;
    std::memcpy(sector + 1, "CD001", 5);
    sector[6] = 1;
    for (int i = 0; i < 4; ++i) {
        sector[80 + i] = static_cast<std::uint8_t>(size >> (8 * i));
        sector[87 - i] = static_cast<std::uint8_t>(size >> (8 * i));
    }
}

// Two closed sessions, each one data track of 1000 sectors with an ISO 9660
// descriptor; CDs also carry CD-Text and start the second session after the
// first's lead-out, lead-in and pregap.
void InsertTwoSessions(Testing::EmulatedRecorder& recorder, Testing::MediumKind kind)
{
    Testing::EmulatedMedium& medium = recorder.InsertMedium(kind);
    const bool cd = medium.IsCd();
    const std::int32_t second = cd ? 1000 + 6750 + 4500 + 150 : 1000;
    std::vector<Testing::MediumTrack> tracks(2);
    std::vector<Testing::MediumSession> sessions(2);
    for (int i = 0; i < 2; ++i) {
        tracks[i].number = tracks[i].session = sessions[i].number = i + 1;
        tracks[i].start = i == 0 ? 0 : second;
        tracks[i].size = 1000;
        sessions[i].leadOutStart = tracks[i].End();
    }
    medium.SetClosedLayout(tracks, sessions);
    medium.SetBacking([second](std::int32_t lba, std::uint8_t* out) {
        std::memset(out, 0, 2048);
        if (lba == 16 || lba == second + 16)
            PutDescriptor(out, static_cast<std::uint32_t>(lba - 16 + 1000));
        return true;
    });
    if (cd) {
        const CDTextBuilder builder(SampleCDText(), false);
        for (const CDTextPack& pack : builder.GetPacks())
            medium.cdText.insert(medium.cdText.end(), pack.begin(), pack.end());
    }
}

// SPC-4 4.5.2: the same sense in descriptor format, with an information
// descriptor when the fixed form has a valid information field and a
// sense-key specific descriptor when its SKSV bit is set.
std::vector<std::uint8_t> DescriptorSense(const std::vector<std::uint8_t>& fixed)
{
    std::vector<std::uint8_t> out = {static_cast<std::uint8_t>(fixed[0] & 0x7F) == 0x71 ? std::uint8_t{0x73}
                                                                                        : std::uint8_t{0x72},
                                     static_cast<std::uint8_t>(fixed.size() > 2 ? fixed[2] & 0x0F : 0),
                                     fixed.size() > 12 ? fixed[12] : std::uint8_t{0},
                                     fixed.size() > 13 ? fixed[13] : std::uint8_t{0},
                                     0,
                                     0,
                                     0,
                                     0};
    if ((fixed[0] & 0x80) && fixed.size() >= 7)
        out.insert(out.end(), {0x00, 0x0A, 0x80, 0, 0, 0, 0, 0, fixed[3], fixed[4], fixed[5], fixed[6]});
    if (fixed.size() >= 18 && (fixed[15] & 0x80))
        out.insert(out.end(), {0x02, 0x06, 0, 0, fixed[15], fixed[16], fixed[17], 0});
    out[7] = static_cast<std::uint8_t>(out.size() - 8);
    return out;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: record_drive_replies <folder>\n");
        return 2;
    }
    const std::filesystem::path root = argv[1];
    const auto drive = [](DrvLib::PhysicalDevice& d, ILogger&) { fuzzreplies::AskDrive(d); };
    const auto media = [](DrvLib::PhysicalDevice& d, ILogger& log) { fuzzreplies::AskMedia(d, &log); };
    for (const Medium& m : kMedia) {
        Testing::EmulatedRecorder recorder;
        recorder.InsertMedium(m.kind);
        Write(root / "fuzz_drive_replies" / (std::string(m.name) + ".bin"), Record(recorder, drive));
        recorder.InsertMedium(m.kind);
        Write(root / "fuzz_media_queries" / (std::string(m.name) + "-blank.bin"), Record(recorder, media));
        InsertTwoSessions(recorder, m.kind);
        Write(root / "fuzz_media_queries" / (std::string(m.name) + "-two.bin"), Record(recorder, media));
        if (m.kind == Testing::MediumKind::CdR) {
            std::vector<std::uint8_t> packs = {0};
            packs.insert(packs.end(), recorder.GetMedium()->cdText.begin(), recorder.GetMedium()->cdText.end());
            Write(root / "fuzz_cdtext_decoder" / "recorded_three_elements.bin", packs);
        }
    }
    for (const auto& [name, fixed] : senses) {
        Write(root / "fuzz_sense_format" / (name + "-fixed.bin"), fixed);
        Write(root / "fuzz_sense_format" / (name + "-descriptor.bin"), DescriptorSense(fixed));
    }
    return 0;
}
