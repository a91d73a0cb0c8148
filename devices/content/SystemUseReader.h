// SystemUseReader: the system-use areas of ISO 9660 directory records (SUSP
// 1.12) as a disc holds them: the area inside a record and every
// continuation area that its CE entries chain to, and the search for an
// entry by its kind. Used by the ISO 9660 session importer (Rock Ridge) and
// by the track content detection.
//
// Chains come from the disc: they are bounded in count and bytes, and a
// continuation area already read is not read again (a loop ends there).
// With a budget, every continuation area is charged to it (its bytes, and
// the bytes of the sectors read for it) and no area is read once it is spent.
// The sectors read last serve the next area that lies in them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace DrvLib {

class ISOReadBudget;
class MMDevice;

class SystemUseReader {
public:
    // Entry kinds by their signature letters; any other signature is kOther.
    enum Kind {
        kOther = 0,
        kPX = 1,
        kPN = 2,
        kSL = 3,
        kNM = 4,
        kCL = 5,
        kPL = 6,
        kRE = 7,
        kTF = 8,
        kSF = 9,
        kCE = 10,
        kPD = 11,
        kSP = 12,
        kST = 13,
        kER = 14,
        kES = 15,
    };
    // Continuation areas followed from one record, and bytes appended by one call.
    static constexpr int kMaxContinuations = 32;
    static constexpr std::size_t kMaxAreaBytes = 64 * 1024;

    explicit SystemUseReader(MMDevice* device, ISOReadBudget* budget = nullptr) : device_(device), budget_(budget) {}

    // Reads the sector and the directory record at offset in it: true when
    // the record is valid and has a system-use area, which is appended to
    // out with all its continuation areas. CE entries are looked for from
    // skip bytes into the record's area (the SP entry's skip length). False
    // when the sector cannot be read.
    bool ReadSystemUseArea(std::uint32_t sector, std::size_t offset, std::vector<std::uint8_t>& out,
                           std::size_t skip = 0);
    // The same for a sector already read (2048 bytes).
    bool ReadSystemUseArea(const std::uint8_t* sectorBytes, std::size_t offset, std::vector<std::uint8_t>& out,
                           std::size_t skip = 0);

    // Offset of the first entry of the kind in the area, or -1; 0 for a null area.
    static int FindSUSPEntry(int kind, const std::uint8_t* area, std::size_t length);
    static int KindOf(const std::uint8_t* signature);
    // True when an ER entry of the area names Rock Ridge: "RRIP_1991A"
    // (RRIP 1.09 and 1.10) or "IEEE_P1282" and "IEEE_1282" (RRIP 1.12).
    static bool AnnouncesRockRidge(const std::uint8_t* area, std::size_t length);

private:
    void FollowContinuations(std::vector<std::uint8_t>& out, std::size_t from, std::size_t skip);
    // The sectors from block on (sectors of them, for an area of length
    // bytes), or null when they cannot be read or the budget is spent.
    const std::uint8_t* ReadContinuation(std::uint32_t block, std::uint32_t sectors, std::uint32_t length);

    MMDevice* device_;
    ISOReadBudget* budget_;
    std::uint32_t cachedBlock_ = 0;
    std::uint32_t cachedSectors_ = 0;
    std::vector<std::uint8_t> cached_;
};

}  // namespace DrvLib
