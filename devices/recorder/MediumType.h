// MediumType: the one-byte code of what is in a drive, and the classes of
// media (CD, DVD, Blu-ray, HD DVD, rewritable, overwritable, recordable) that
// every writing, erasing and reading decision asks for. The classes come from
// one table of traits.
#pragma once

#include "foundation/KString.h"

#include <cstdint>

class MediumType {
public:
    enum Code : uint8_t {
        kUnknown = 0,
        kCDROM = 1,
        kCDR = 2,
        kCDRW = 3,
        kDVDROM = 4,
        kDVDR = 5,
        kDVDRAM = 6,
        kDVDRWRestricted = 7,
        kDVDRW = 8,
        kDVDRWSequential = 9,
        kDVDPlusRW = 10,
        kDVDPlusR = 11,
        kDDCDROM = 12,
        kDDCDR = 13,
        kDDCDRW = 14,
        kDVDPlusRDL = 15,
        kDVDPlusRWDL = 16,
        kDVDRDL = 17,
        kBDR = 18,
        kBDRE = 19,
        kBDROM = 20,
        kBDRRRM = 21,
        kHDDVDR = 22,
        kHDDVDRW = 23,
        kHDDVDROM = 24,
        kHDDVDRAM = 25,
        kHDDVDRDL = 26,
        kHDDVDRWDL = 27,
    };
    static constexpr int kCodeCount = 28;

    MediumType() = default;
    MediumType(uint8_t code) : code_(code) {}
    uint8_t operator=(uint8_t code)
    {
        code_ = code;
        return code;
    }
    operator uint8_t() const { return code_; }
    uint8_t GetCode() const { return code_; }

    bool IsCD() const;            // 1-3
    bool IsDVD() const;           // 4-11, 15-17
    bool IsBD() const;            // 18-21
    bool IsHDDVD() const;         // 22-24
    bool IsOverwritable() const;  // written in place without sessions
    bool IsRewritable() const;
    bool IsRecordable() const;  // every code but the read-only media

    // Speed of 1x in KB/s.
    double GetOneXSpeed() const;

    // Name of the code ("DVD+RW"); a code of 28 or more throws KException(Result::GeneralError).
    const KString& GetName() const;

private:
    uint8_t code_ = kUnknown;
};
