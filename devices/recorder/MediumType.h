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

    // The track-at-once write task a medium is written with (None: no task
    // writes it).
    enum class WriteTask : uint8_t {
        None,
        CD,
        DVDMinusR,
        DVDMinusRDL,
        DVDRAM,
        DVDMinusRW,
        DVDPlusR,
        DVDPlusRW,
        BDR,
        BDRE,
    };
    // How an erase empties the medium: the drive's BLANK command, or a fill
    // with zeros (DVD-RAM, BD-RE), or a format and fill (DVD+RW).
    enum class EraseMethod : uint8_t { Blank, WipeDVDRAM, FormatDVDPlusRW, WipeBDRE };
    // The settings of the write parameters page (MMC-6 7.5.4) for the
    // medium: track at once by default; NotSent for media whose page is not
    // written (DVD-RW restricted overwrite).
    enum class WritePage : uint8_t { TrackAtOnce, CD, DVDMinusR, DVDMinusRWSequential, DVDRAM, DVDPlus, NotSent };
    // Where the medium carries its manufacturer identification: the ATIP of
    // a CD, the pre-recorded area of a DVD-R/RW, the ADIP of a DVD+R/RW or the
    // disc information of a BD.
    enum class Identifier : uint8_t { None, ATIP, DVDMinus, DVDPlus, BD };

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
    // Written in place, at the end of the existing file system rather than
    // at a next writable address: the overwritable media and DVD-RW in
    // restricted overwrite.
    bool IsWrittenInPlace() const;
    // DVD-RW in restricted overwrite or in sequential recording.
    bool IsDVDMinusRW() const;
    // A DVD whose drive simulates writing without being asked for the
    // capability (DVD-R, DVD-RW sequential).
    bool IsTestWritableDVD() const;
    // A medium that has no blank or closed state: its disc status is always
    // reported as incomplete (DVD-RAM).
    bool IsAlwaysIncomplete() const;
    // The link size of the write parameters page in blocks (16 for DVD-R,
    // DVD-RAM and DVD-RW, else 0).
    uint8_t GetLinkSize() const;

    WriteTask GetWriteTask() const;
    EraseMethod GetEraseMethod() const;
    WritePage GetWritePage() const;
    Identifier GetIdentifier() const;

    // Speed of 1x in KB/s.
    double GetOneXSpeed() const;

    // Name of the code ("DVD+RW"); a code of 28 or more throws KException(Result::GeneralError).
    const KString& GetName() const;

private:
    uint8_t code_ = kUnknown;
};
