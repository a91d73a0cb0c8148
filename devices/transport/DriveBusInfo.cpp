/*
 * Turns a drive letter back into the recorder the platform lists at that letter's position, and
 * writes that recorder's bus name and transfer kind into the caller's identity record.
 */
#include "devices/transport/DriveBusInfo.h"

#include "platform/DriveLetters.h"
#include "platform/RecorderBackend.h"

namespace DrvLib {

namespace {

const char* const kBusTexts[] = {"UNKNOWN", "SCSI", "ATAPI", "ATA", "IEEE 1394", "SSA", "FIBRE", "USB"};

bool FindRecorder(const KString& drivePath, Platform::RecorderDescriptor* found)
{
    // The second unit must be a colon and the first plain ASCII. Without the ASCII test the cast
    // to char below could fold another character onto a letter: U+0144 would become 0x44, 'D'.
    if (drivePath.GetLength() < 2 || drivePath.UnitAt(1) != u':' || drivePath.UnitAt(0) > 0x7F)
        return false;
    const int position = Platform::DriveLetters::PositionOf(static_cast<char>(drivePath.UnitAt(0)));
    if (position < 0)
        return false;
    const std::vector<Platform::RecorderDescriptor> all = Platform::RecorderBackends::EnumerateAll();
    // The list is read afresh on each call, so it can be shorter than when the letter was handed
    // out; a position past its end counts as no recorder.
    if (static_cast<size_t>(position) >= all.size())
        return false;
    *found = all[position];
    return true;
}

}  // namespace

void AddBusInfo(const KString& drivePath, DeviceInfoEx* info)
{
    if (info == nullptr)
        return;
    Platform::RecorderDescriptor recorder;
    if (!FindRecorder(drivePath, &recorder)) {
        info->busKind = 1;
        return;
    }
    const auto bus = static_cast<uint8_t>(recorder.bus);
    if (bus < sizeof(kBusTexts) / sizeof(kBusTexts[0]))
        CopyToField(info->busText, sizeof(info->busText), kBusTexts[bus]);
    switch (recorder.bus) {
    case Platform::BusType::Atapi:
    case Platform::BusType::Ata:
    case Platform::BusType::Sata:
        info->busKind = recorder.transfer == Platform::BusTransfer::ProgrammedIo ? 2
                        : recorder.transfer == Platform::BusTransfer::Dma        ? 3
                                                                                 : 1;
        break;
    default:
        info->busKind = 0;
        break;
    }
}

}  // namespace DrvLib
