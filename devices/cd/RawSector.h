// RawSector: a 2352-byte CD sector in a caller's buffer, with the composers
// of the parts a recorder would otherwise generate: sync and header, EDC,
// and P and Q parity, where its form's layout (formats/cd/SectorForms.h,
// ECMA-130) puts them.
//
// User data and sub-header are filled by the caller before a composer runs.
// A cleared writeHeader keeps the caller's sync and header; a cleared
// writeEDC keeps the caller's EDC and parity.
#pragma once

#include <cstdint>

#include "devices/cd/MSF.h"
#include "formats/cd/SectorForms.h"

class RawSector {
public:
    static constexpr int kSize = DrvLib::CdSector::kBytes;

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
    void ComputeMode2EDC(DrvLib::SectorForm form, bool writeHeader);

    uint8_t* data_;
};
