// Test support of disc-at-once writing: the discs written in the tests
// (data, audio, mixed mode, Video CD sectors) as track lists over patterns,
// the bytes each track's sectors must hold afterwards, and the raw sector
// checker.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/write/CDTrackList.h"
#include "records/OptionRecords.h"
#include "testing/engine/MemoryItem.h"
#include "testing/support/OutsideTools.h"

namespace daotest {

struct TrackSpec {
    Projects::CDTrackForm form;
    std::uint32_t sectors;
    std::uint32_t pregap = 150;
    std::vector<std::uint32_t> indexes = {};
    const char* isrc = "";
    bool copyPermitted = false;
    bool xaForm2 = false;  // XA tracks: Form 2 sectors (MPEG video), else Form 1
    const char* title = "";
};

struct DiscSpec {
    const char* name;
    std::vector<TrackSpec> tracks;
    const char* mcn = "";
    const char* title = "";
};

inline std::vector<DiscSpec> Discs()
{
    using Projects::CDTrackForm;
    return {
            {"data", {{CDTrackForm::Mode1, 400}}},
            {"audio",
             {{CDTrackForm::Audio, 300, 150, {}, "USQLN2400001", true, false, "One"},
              {CDTrackForm::Audio, 225, 75, {100}, "", false, false, "Two"},
              {CDTrackForm::Audio, 150, 0}},
             "0123456789012",
             "Album"},
            {"mixed", {{CDTrackForm::Mode1, 300}, {CDTrackForm::Audio, 225}, {CDTrackForm::Audio, 150, 0}}},
            {"vcd", {{CDTrackForm::XA, 300}, {CDTrackForm::XA, 375, 150, {}, "", false, true}}},
    };
}

// The test disc of the name ("data", "audio", "mixed", "vcd").
inline DiscSpec DiscNamed(const std::string& name)
{
    for (const DiscSpec& disc : Discs()) {
        if (disc.name == name)
            return disc;
    }
    ADD_FAILURE() << "no test disc " << name;
    return {};
}

// The host sectors of a track: patterns; XA sectors start with a sub-header
// (file 1, channel 0, sub-mode data 08h or video 62h for Form 2).
inline std::vector<std::uint8_t> TrackData(const TrackSpec& track, unsigned seed)
{
    const std::uint32_t size = Projects::HostSectorSize(track.form);
    std::vector<std::uint8_t> data = enginetest::Pattern(std::size_t{track.sectors} * size, seed);
    if (track.form == Projects::CDTrackForm::XA) {
        const std::uint8_t submode = track.xaForm2 ? 0x62 : 0x08;
        for (std::uint32_t k = 0; k < track.sectors; ++k) {
            std::uint8_t* s = data.data() + std::size_t{k} * size;
            const std::uint8_t header[8] = {1, 0, submode, 0, 1, 0, submode, 0};
            std::copy(header, header + 8, s);
        }
    }
    return data;
}

// The track list of a disc, and each track's host data in sources.
inline Projects::CDTrackList MakeTrackList(const DiscSpec& disc, std::vector<std::vector<std::uint8_t>>* sources)
{
    Projects::CDTrackList list;
    list.mcn = KString(disc.mcn);
    list.discText.title = KString(disc.title);
    unsigned seed = 1;
    for (const TrackSpec& spec : disc.tracks) {
        Projects::CDTrack track;
        track.form = spec.form;
        track.pregap = spec.pregap;
        track.indexes = spec.indexes;
        track.isrc = KString(spec.isrc);
        track.copyPermitted = spec.copyPermitted;
        track.text.title = KString(spec.title);
        std::vector<std::uint8_t> data = TrackData(spec, seed++);
        track.items.emplace_back(
                new enginetest::MemoryItem("track", data, Projects::HostSectorSize(spec.form), spec.sectors));
        sources->push_back(std::move(data));
        list.tracks.push_back(std::move(track));
    }
    return list;
}

// Where each track's index 1 lies on a blank disc.
inline std::vector<std::int32_t> TrackStarts(const DiscSpec& disc)
{
    std::vector<std::int32_t> starts;
    std::int32_t at = -150;
    for (const TrackSpec& t : disc.tracks) {
        at += static_cast<std::int32_t>(t.pregap);
        starts.push_back(at);
        at += static_cast<std::int32_t>(t.sectors);
    }
    starts.push_back(at);  // the lead-out
    return starts;
}

// The part of a 2352-byte sector the host supplied: all of an audio
// sector, the user data of Mode 1, sub-header and user data of XA (without
// the EDC the recorder computes).
inline bool SameHostData(const TrackSpec& track, const std::uint8_t* sector, const std::uint8_t* host)
{
    switch (track.form) {
    case Projects::CDTrackForm::Audio:
        return std::equal(host, host + 2352, sector);
    case Projects::CDTrackForm::Mode1:
        return std::equal(host, host + 2048, sector + 16);
    default: {
        const std::size_t user = (host[2] & 0x20) ? 8 + 2324 : 8 + 2048;
        return std::equal(host, host + user, sector + 16);
    }
    }
}

// The raw sector checker (testing/tools/check_raw_cd.py, which needs the
// python3 module crccheck) over a dump of 2448-byte sectors from first on.
inline qlntest::ToolRun CheckRaw(const std::string& dump, std::int32_t first)
{
    return qlntest::RunPythonFile(std::string(QLN_SOURCE_DIR) + "/testing/tools/check_raw_cd.py",
                                  {dump, std::to_string(first)});
}

}  // namespace daotest
