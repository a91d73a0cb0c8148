// DriveModel: what kind of drive the emulated recorder pretends to be:
// identity, the media it handles, and a few capability switches.
#pragma once

#include "platform/RecorderBackend.h"
#include "testing/MediumProfile.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Testing {

struct DriveModel {
    std::string vendor = "QUILLON";               // INQUIRY bytes 8-15
    std::string product = "EMULATED BDRW";        // bytes 16-31
    std::string revision = "1.00";                // bytes 32-35
    std::string serial = "EMU00000001";           // feature 0108h, VPD page 80h
    std::string firmwareDate = "20240115103000";  // feature 010Ch: CCYYMMDDhhmmss

    // Media it reads and writes; a kind missing here is not listed in the
    // profile list and a medium of that kind reads as incompatible.
    std::vector<MediumKind> media = {
            MediumKind::CdRom,
            MediumKind::CdR,
            MediumKind::CdRw,
            MediumKind::DvdRom,
            MediumKind::DvdR,
            MediumKind::DvdRDualLayer,
            MediumKind::DvdRwSequential,
            MediumKind::DvdRwRestricted,
            MediumKind::DvdPlusR,
            MediumKind::DvdPlusRDualLayer,
            MediumKind::DvdPlusRw,
            MediumKind::DvdRam,
            MediumKind::BdRom,
            MediumKind::BdR,
            MediumKind::BdRRandom,
            MediumKind::BdRe,
    };

    uint32_t physicalInterface = 2;  // Core feature: 1 SCSI, 2 ATAPI, 7 Serial ATAPI, 8 USB
    Platform::BusType bus = Platform::BusType::Atapi;
    Platform::BusTransfer transfer = Platform::BusTransfer::Dma;
    Platform::RecorderAddress address{1, 0, 0, 0};
    uint32_t bufferBytes = 4u << 20;  // drive buffer
    bool testWrite = true;            // CD and DVD-R test writing
    bool bufferUnderrunProtection = true;
    bool cdTextRead = true;
    bool cdRwSubcodeInSao = true;  // feature 002Eh R-W bit
    uint8_t rawBlockTypes = 0x0B;  // data block types 0, 1 and 3 accepted for raw writing
    bool modePage2D = false;       // answer MODE SENSE of page 2Dh
    // The drive knows Mount Rainier: feature 0028h, current while a Mount
    // Rainier formatted disc is in it, and READ (10) then addresses that disc
    // by logical sector (the drive translates).
    bool mountRainier = false;
    bool vendorFeatureFF33 = false;
    // Commands polled while a long operation runs before it completes.
    int progressSteps = 4;
    // Region state (REPORT KEY format 8).
    uint8_t regionMask = 0xFE;  // region 1
    uint8_t userChangesLeft = 4;
    uint8_t vendorResetsLeft = 4;

    bool Supports(MediumKind kind) const
    {
        for (MediumKind k : media) {
            if (k == kind || (kind == MediumKind::BdRPow && k == MediumKind::BdR))
                return true;
        }
        return false;
    }
};

// A drive whose long operations (format, blank, close) end after one poll,
// since the recorder layer's polls wait real time.
inline DriveModel QuickDrive()
{
    DriveModel model;
    model.progressSteps = 1;
    return model;
}

}  // namespace Testing
