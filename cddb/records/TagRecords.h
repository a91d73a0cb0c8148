// What the CD database client finds: the match records of a query, the full
// database entry of one disc with its tracks, and the result the match dialog
// hands back.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/KString.h"

// One match of a query: the entry's category and disc id, and its disc
// title split into artist and title.
struct MatchEntry {
    KString category;
    KString discId;
    KString artist;
    KString title;
};

// One track of a database entry. The frame offset counts from the start of
// the CD time scale (a track's start address plus 150).
struct TrackEntry {
    std::int32_t frameOffset = 0;
    KString artist;
    KString title;
    KString extendedInfo;
};

// The full database entry of one disc (an xmcd entry).
struct DiscEntry : MatchEntry {
    // A compact disc has at most 99 tracks (Red Book).
    static constexpr int kMaxTracks = 99;

    DiscEntry() { tracks.reserve(kMaxTracks); }

    std::int32_t discLength = 0;  // seconds
    std::int32_t revision = 0;
    std::int16_t year = 0;
    KString submittedVia;
    KString genre;
    KString extendedInfo;
    std::vector<TrackEntry> tracks;
};

// The match dialog's answer: 0 or one of the codes
// Result::TagsRequestError (177) to Result::TagsInternalError (181)
// (Result::AbortedByUser (138) when the user gave up), and the chosen entry.
class NetworkTagResult {
public:
    NetworkTagResult() = default;
    NetworkTagResult(int code, const DiscEntry& entry) : code_(code), entry_(entry) {}

    int GetCode() const { return code_; }
    DiscEntry GetEntry() const { return entry_; }

private:
    std::int32_t code_ = 0;
    DiscEntry entry_;
};
