// RawSector: a 2352-byte CD sector in a caller's buffer, with the composers
// of the parts a recorder would otherwise generate (ECMA-130):
//
//   bytes      Mode 1              Mode 2 Form 1          Mode 2 Form 2
//   0-11       sync                sync                   sync
//   12-15      BCD time, mode 1    BCD time, mode 2       BCD time, mode 2
//   16-23      user data           sub-header             sub-header
//   24-2071    user data (to 2063) user data              user data (to 2347)
//   2064-2067  EDC over 0-2063     -                      -
//   2068-2075  zero                EDC over 16-2071       -
//   2076-2247  P parity            P parity               -
//   2248-2351  Q parity            Q parity               EDC at 2348 over 16-2347
//
// User data and sub-header are filled by the caller before a composer runs.
// A cleared writeHeader keeps the caller's sync and header; a cleared
// writeEDC keeps the caller's EDC and parity.
#pragma once

#include <cstdint>

#include "devices/cd/MSF.h"

class RawSector {
public:
    static constexpr int kSize = 2352;

    explicit RawSector(uint8_t* sector) : data_(sector) {}
    uint8_t* GetData() const { return data_; }

    void MakeMode1(const MSF& time, bool writeHeader, bool writeEDC);
    void MakeMode2Header(const MSF& time, bool writeHeader);
    // The parity of a Form 1 sector is computed with the header counted as
    // zero (ECMA-130); the EDC does not cover the header.
    void MakeMode2Form1(const MSF& time, bool writeHeader, bool writeEDC);
    void MakeMode2Form2(const MSF& time, bool writeHeader, bool writeEDC);

    // XORs bytes 12-2351 with the ECMA-130 Annex B sequence; its own inverse.
    void Scramble();
    // The 2340-byte scrambling sequence.
    static const uint8_t* GetScrambleTable();

private:
    void WriteHeader(const MSF& time, uint8_t mode);
    void ComputeMode2EDC(int last, bool writeHeader, bool parity);

    uint8_t* data_;
};
