// What a lookup starts from and what it offers to choose from: the match
// parameter built from a disc's table of contents, and one match of a query.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "cddb/records/TagRecords.h"

class IMatchParam {
public:
    virtual ~IMatchParam() = default;
};

// The table of contents of an audio CD as the CD database wants it.
class CDTOCMatchParam : public IMatchParam {
public:
    std::vector<std::int32_t> frameOffsets;  // one per track, start address + 150
    std::int32_t discLength = 0;             // seconds
    std::int32_t leadOutOffset = 0;          // lead-out address + 150
};

// The match parameter of a disc from its track start addresses as the TOC
// gives them, the lead-out last: null for fewer than two addresses (no
// track). The disc length is the whole minutes and seconds of the lead-out's
// CD time.
std::unique_ptr<CDTOCMatchParam> MakeCDTOCMatchParam(const std::vector<std::uint32_t>& startAddresses);

class IMatch {
public:
    virtual const MatchEntry& Entry() const = 0;
    virtual ~IMatch() = default;
};

class FreeDBMatch : public IMatch {
public:
    explicit FreeDBMatch(const MatchEntry& entry) : entry_(entry) {}
    const MatchEntry& Entry() const override { return entry_; }

private:
    MatchEntry entry_;
};
