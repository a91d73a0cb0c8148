/*
 * Computes the inverted CRC-16 of sub-channel data and stores or compares it, high byte first, in
 * the two bytes behind the data, so those buffers must hold length + 2 bytes.
 */
#include "devices/cd/SubchannelCRC.h"

#include "foundation/Checksum.h"

uint16_t SubchannelCRC(const uint8_t* data, unsigned length)
{
    return static_cast<uint16_t>(~Crc16Update(0, data, length));
}

void StoreSubchannelCRC(uint8_t* data, unsigned length)
{
    const uint16_t crc = SubchannelCRC(data, length);
    data[length] = static_cast<uint8_t>(crc >> 8);
    data[length + 1] = static_cast<uint8_t>(crc);
}

bool CheckSubchannelCRC(const uint8_t* data, unsigned length)
{
    const uint16_t crc = SubchannelCRC(data, length);
    return data[length] == static_cast<uint8_t>(crc >> 8) && data[length + 1] == static_cast<uint8_t>(crc);
}
