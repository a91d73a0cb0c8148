// SectorLayout: which parts a raw CD sector of one kind is made of and how
// large each is, for composing 2352-byte sectors (plus sub-channel) from the
// parts a host supplies (RawSectorPart bits, in their order: sync and
// header, sub-header, user data, EDC/ECC, 16 bytes of P-Q, 96 of packed
// P-W, 96 of raw P-W). The sizes are the sector forms' (ECMA-130, as
// formats/cd/SectorForms.h lays them out); the rows are the host's sector
// types:
//
//   row  sector
//   0    audio
//   1    Mode 1
//   2    Mode 2 formless
//   3    Mode 2 Form 1
//   4    Mode 2 Form 2
#pragma once

#include <cstdint>

namespace Projects {

class SectorLayout {
public:
    enum Row : std::int32_t { kAudio = 0, kMode1 = 1, kMode2 = 2, kForm1 = 3, kForm2 = 4 };

    SectorLayout(std::int32_t row, std::uint32_t parts) : row_(row), parts_(parts) {}

    // Bytes of the parts in the mask.
    std::uint32_t GetSize() const;
    // Bytes of every part of a mask in a row.
    static std::uint32_t SizeOf(std::int32_t row, std::uint32_t parts);
    // Writes each part of the layout at out, in order: the host's bytes for
    // a part in kept, else zeros (a Form 1 sub-header that is not kept gets
    // 00 00 08 00 00 00 08 00). host advances over every part of hostParts;
    // it may be null when hostParts is 0. Answers the host bytes used.
    std::uint32_t Convert(const std::uint8_t* host, std::uint32_t hostParts, std::uint32_t kept,
                          std::uint8_t* out) const;

private:
    std::int32_t row_;
    std::uint32_t parts_;
};

}  // namespace Projects
