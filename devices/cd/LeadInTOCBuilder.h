// LeadInTOCBuilder: the Q sub-channel of one session's lead-in for raw
// disc-at-once writing (ECMA-130 Q channel, Orange Book part II): the table of
// contents (A0, A1, A2 and one point per track, each repeated three times),
// for a multisession disc the pointers B0 and C0, and the Media Catalog
// Number. One 12-byte Q frame (10 bytes and the inverted CRC-16) per lead-in
// sector, in time order.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "devices/cd/MSF.h"
#include "devices/cd/RawCueEntry.h"
#include "foundation/KString.h"

namespace DrvLib {
class MMDevice;
}

class LeadInTOCBuilder {
public:
    static constexpr int kFrameSize = 12;

    // As below, with the last possible lead-out start read from the medium
    // in the recorder (READ DISC INFORMATION); a failed read gives the
    // sense-derived code, a null device 2.
    int Build(DrvLib::MMDevice* device, const MSF& leadInStart, const std::vector<RawCueEntry>& entries,
              const KString& mcn, bool anotherSessionFollows);

    // Builds the lead-in of one session from its raw cue entries, given the
    // lead-in start and the last possible lead-out start of the medium. 0 on
    // success; Result::DiscNotWritable (21) when either time is FF:FF:FF (no
    // further session); Result::GeneralError (4) when the entries hold no
    // track or no lead-out (0xAA) behind the tracks. Throws KException
    // Result::GeneralError (4) "Catalog number is invalid" for a bad MCN.
    int Build(const MSF& leadInStart, const MSF& lastPossibleLeadOut, const std::vector<RawCueEntry>& entries,
              const KString& mcn, bool anotherSessionFollows);

    // Prepares the MCN Q entry: cleared for an empty text; anything but 13
    // digits throws KException Result::GeneralError (4) "Catalog number is
    // invalid".
    void SetCatalogNumber(const KString& mcn);
    // Swaps the generated frames (12 bytes each) into out.
    void TakeEntries(std::vector<uint8_t>& out);
    // The 12-byte MCN Q entry for the program area: ADR 2, the 13 digits in
    // BCD, AFRAME (byte 9) and CRC (10-11) zero, to be completed per sector.
    // All zero without an MCN.
    void GetCatalogQData(uint8_t* out) const;

private:
    using QEntry = std::array<uint8_t, 10>;

    bool SelectTracks(const std::vector<RawCueEntry>& entries);
    void MakeTOCPoints();
    void MakeSessionPoints(bool firstSession);
    void GenerateFrames(int frameCount);
    void AppendFrame(const QEntry& entry);

    std::vector<CueSheetEntry> tracks_;  // position entries of index 1, lead-out last
    std::vector<QEntry> tocPoints_;
    std::vector<QEntry> sessionPoints_;
    std::array<uint8_t, kFrameSize> catalog_{};
    bool hasCatalog_ = false;
    MSF leadInStart_;
    MSF lastPossibleLeadOut_;
    std::vector<uint8_t> frames_;
};
