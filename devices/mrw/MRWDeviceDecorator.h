// MRWDeviceDecorator: a recorder holding a Mount Rainier (MRW) formatted disc
// in a drive that does not translate addresses itself. MRW interleaves spare
// areas with the data, so a logical sector number is not the physical one;
// the decorator lets file-system and disc readers address the disc by logical
// sector. Every operation goes unchanged to the wrapped recorder, except
// Read10, which reads each sector at its physical address. Everything else
// (ReadCD, Write10, ReadTrackInformation, ReadCapacity, ...) sees physical
// addresses. The decorator owns the recorder it wraps.
//
// A drive that knows Mount Rainier reports feature 0028h current while such a
// disc is in it and translates by itself; wrapping it would translate twice
// (see NeedsMountRainierTranslation).
#pragma once

#include <cstdint>

#include "devices/recorder/ForwardingDevice.h"

namespace DrvLib {

class MRWDeviceDecorator : public ForwardingDevice {
public:
    explicit MRWDeviceDecorator(MMDevice* device);  // takes ownership
    ~MRWDeviceDecorator() override;

    // Reads count sectors of 2048 bytes from logical lba on, one physical
    // sector at a time; the first failure ends the call with the sectors read
    // so far in the buffer and the wrapped recorder's sense.
    bool Read10(uint32_t lba, uint16_t count, CommandBuffer* buffer) override;
};

// The physical sector of a logical one on a Mount Rainier disc: after every
// 4352 logical sectors come 256 sectors of spare area, and logical sector 0
// lies at physical sector 1280 (unsigned 32-bit arithmetic).
uint32_t MountRainierPhysicalAddress(uint32_t logical);

// Whether the disc in a recorder carries the Mount Rainier tables: the sector
// 32 before the end of track 1 begins with "SIP" and the one 288 before it
// with "SDT". False when any of the reads fails.
bool IsMRWFormatted(MMDevice& device);

// Whether the drive translates Mount Rainier addresses itself: it reports the
// Mount Rainier feature (0028h, MMC-6 5.3.13) current.
bool IsMountRainierFeatureCurrent(MMDevice& device);

// Whether the recorder's reads need the decorator: a Mount Rainier disc in a
// drive that does not translate by itself.
bool NeedsMountRainierTranslation(MMDevice& device);

}  // namespace DrvLib
