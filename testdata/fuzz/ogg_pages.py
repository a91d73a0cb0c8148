"""The pages of an Ogg file (RFC 3533) as the seed scripts take them apart
and put them together again: each page as its 27-byte header, its lacing
values and its body; a page written anew with its checksum."""
import struct


def crc(data):
    """The page checksum: CRC-32 of polynomial 0x04C11DB7, unreflected, from 0."""
    value = 0
    for byte in data:
        value ^= byte << 24
        for _ in range(8):
            value = (value << 1 ^ 0x04C11DB7 if value & 0x80000000 else value << 1) & 0xFFFFFFFF
    return value


def pages(data):
    """The pages of data, each (header, lacing values, body)."""
    found, at = [], 0
    while at < len(data):
        segments = data[at + 26]
        lacing = data[at + 27:at + 27 + segments]
        found.append((data[at:at + 27], list(lacing), data[at + 27 + segments:at + 27 + segments + sum(lacing)]))
        at += 27 + segments + sum(lacing)
    return found


def page(header, lacing, body, flags=None, sequence=None, granule=None):
    """The bytes of a page of header (its flags, sequence number and granule
    position replaced where given), lacing and body, with its checksum."""
    header = bytearray(header)
    if flags is not None:
        header[5] = flags
    if granule is not None:
        header[6:14] = struct.pack('<q', granule)
    if sequence is not None:
        header[18:22] = struct.pack('<I', sequence)
    header[22:26] = bytes(4)
    header[26] = len(lacing)
    raw = bytes(header) + bytes(lacing) + body
    return raw[:22] + struct.pack('<I', crc(raw)) + raw[26:]


def packets(lacing, body):
    """The packets that end on a page of lacing and body (the first one's
    part on the page where it began on another)."""
    found, length, at = [], 0, 0
    for value in lacing:
        length += value
        if value < 255:
            found.append(body[at:at + length])
            at, length = at + length, 0
    return found
