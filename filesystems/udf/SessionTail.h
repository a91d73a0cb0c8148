// SessionTail: the structures a UDF session lays out behind its files' data,
// in the order they are allocated, each of some sectors whose first lies on a
// multiple of its alignment (a metadata mirror, sparing tables, the closing
// anchor). Where the session ends follows from where its data end, and the
// other way round: how far the data may reach for the session to end by a
// given sector, which tells exactly what must go of a session too large.
#pragma once

#include <cstdint>
#include <vector>

namespace FileSys::UDFLib {

class SessionTail {
public:
    // sectors behind the pieces before, the first of them on a multiple of
    // alignment (1: right behind them; sectors 0: only the alignment).
    void Add(std::uint64_t sectors, std::uint32_t alignment = 1);

    // One past the session's last sector when its files' data end at dataEnd
    // (one past their last sector).
    std::uint64_t EndFor(std::uint64_t dataEnd) const;
    // The largest data end for which the session ends at limit at the
    // latest; 0 when none does.
    std::uint64_t LargestDataEnd(std::uint64_t limit) const;

private:
    struct Piece {
        std::uint64_t sectors;
        std::uint32_t alignment;
    };
    std::vector<Piece> pieces_;
};

}  // namespace FileSys::UDFLib
