// The bus fields of the extended identity record that a transport adds to
// the command layer's answer: the bus text (record offset 788) and the bus
// kind (offset 1592), found from the drive's letter ("D:") through the
// recorder the platform lists under that letter.
#pragma once

#include "devices/recorder/DeviceRecords.h"
#include "foundation/KString.h"

namespace DrvLib {

// Bus text: bus types 0-7 give "UNKNOWN", "SCSI", "ATAPI", "ATA", "IEEE 1394",
// "SSA", "FIBRE", "USB"; any other type, or a letter without recorder, leaves
// the text as it is. Bus kind: 1 when no recorder has the letter or the
// transfer kind is unknown; for ATAPI, ATA and SATA 2 with programmed I/O,
// else 3; 0 for every other bus.
void AddBusInfo(const KString& drivePath, DeviceInfoEx* info);

}  // namespace DrvLib
