/*
 * Answers whether a disc can be erased or written by asking the drive for its disc information
 * first and falling back on the medium type. A null device answers false in the two pointer
 * checks.
 */
#include "devices/recorder/DiscState.h"

#include "devices/recorder/IMultiDevice.h"
#include "devices/recorder/MMDevice.h"

namespace DrvLib {

bool IsDiscErasable(MMDevice* device)
{
    if (device == nullptr)
        return false;
    DiscInformation info;
    if (device->ReadDiscInformation(info.raw))
        return info.Erasable();
    return device->GetMediumType().IsRewritable();
}

bool CanWriteDisc(MMDevice* device)
{
    if (device == nullptr)
        return false;
    DiscInformation info;
    // A failed read and a finished disc both go on to the medium type, because media written in
    // place take data even when reported complete.
    if (device->ReadDiscInformation(info.raw) && info.DiscStatus() <= DiscInformation::kDiscIncomplete)
        return true;
    switch (device->GetMediumType().GetCode()) {
    case MediumType::kDVDRAM:
    case MediumType::kDVDRWRestricted:
    case MediumType::kDVDRW:
    case MediumType::kDVDPlusRW:
    case MediumType::kDVDPlusRWDL:
    case MediumType::kBDRE:
        return true;
    default:
        return false;
    }
}

bool AllMembersHoldDVDMinusRW(MMDevice& device)
{
    // The cast tells a multi-recorder device from a single one.
    auto* multi = dynamic_cast<IMultiDevice*>(&device);
    if (multi == nullptr)
        return false;
    for (int i = 0; i < multi->GetDeviceCount(); ++i) {
        if (!multi->GetDevice(i)->GetMediumType().IsDVDMinusRW())
            return false;
    }
    return true;
}

}  // namespace DrvLib
