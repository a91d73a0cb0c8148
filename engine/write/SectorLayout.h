// SectorLayout: which parts a raw CD sector of one kind is made of and how
// large each is, for composing 2352-byte sectors (plus sub-channel) from the
// parts a host supplies (RawSectorPart bits, in their order).
//
//   row  sector            sync/header sub-header user  EDC/ECC  Q   P-W  P-W
//   0    audio             0           0          2352  0        16  96   96
//   1    Mode 1            16          0          2048  288      16  96   96
//   2    Mode 2 formless   16          0          2336  0        16  96   96
//   3    Mode 2 Form 1     16          8          2048  280      16  96   96
//   4    Mode 2 Form 2     16          8          2324  4        16  96   96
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
