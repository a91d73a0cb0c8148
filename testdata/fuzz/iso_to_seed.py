#!/usr/bin/env python3
"""Turns an ISO 9660 disc image into a seed of fuzz_iso_import: the sectors
that hold file-system structures, as sparse runs (the input format is
described in filesystems/fuzz/fuzz_iso_import.cpp):

    python3 iso_to_seed.py IMAGE SEED [SESSION_START]

Kept: sectors 16 to 40 after the session's start (volume descriptors, UDF's
volume recognition), every directory of every ISO 9660 and Joliet tree with
the continuation areas of its records and the directories Rock Ridge links
to (CL), the El Torito boot catalog, and UDF's anchor at 256 with the volume
descriptor sequences it points to. File data is left out (it reads as
zeros), and so are the zero bytes at the end of every sector.
"""
import struct
import sys

SECTOR = 2048


class Image:
    def __init__(self, data, start):
        self.data = data
        self.start = start
        self.count = len(data) // SECTOR
        self.keep = set()

    def sector(self, n):
        return self.data[n * SECTOR:(n + 1) * SECTOR] if 0 <= n < self.count else b""

    def mark(self, first, count):
        for n in range(first, min(first + count, self.count)):
            self.keep.add(n)


def system_use_entries(area):
    at = 0
    while at + 4 <= len(area):
        length = area[at + 2]
        if length < 4 or at + length > len(area):
            return
        yield area[at:at + 2], area[at:at + length]
        at += length


def follow_system_use(img, area, depth=0):
    """Marks the continuation areas that CE entries chain to."""
    for sig, entry in system_use_entries(area):
        if sig == b"CE" and len(entry) >= 28 and depth < 32:
            block, offset, length = (struct.unpack_from("<I", entry, at)[0] for at in (4, 12, 20))
            end = offset + length
            img.mark(block, (end + SECTOR - 1) // SECTOR)
            chunk = b"".join(img.sector(block + i) for i in range((end + SECTOR - 1) // SECTOR))
            follow_system_use(img, chunk[offset:end], depth + 1)
        elif sig == b"CL" and len(entry) >= 12:
            target = struct.unpack_from("<I", entry, 4)[0]
            first = img.sector(target)
            if first and first[0] >= 34:
                walk(img, target, struct.unpack_from("<I", first, 10)[0])


visited = set()


def walk(img, extent, length):
    if extent in visited or extent >= img.count:
        return
    visited.add(extent)
    sectors = (length + SECTOR - 1) // SECTOR
    img.mark(extent, sectors)
    for n in range(extent, min(extent + sectors, img.count)):
        s = img.sector(n)
        at = 0
        while at + 33 < SECTOR and s[at] != 0:
            rec_len, id_len = s[at], s[at + 32]
            if rec_len < 33 or at + rec_len > SECTOR or 33 + id_len > rec_len:
                break
            rec = s[at:at + rec_len]
            su = rec[33 + id_len + (1 - id_len % 2):]
            follow_system_use(img, su)
            ident = rec[33:33 + id_len]
            if rec[25] & 2 and ident not in (b"\0", b"\1"):
                walk(img, struct.unpack_from("<I", rec, 2)[0], struct.unpack_from("<I", rec, 10)[0])
            at += rec_len


def collect(img):
    base = img.start
    img.mark(base + 16, 25)
    for n in range(base + 16, min(base + 41, img.count)):
        d = img.sector(n)
        if d[1:6] != b"CD001":
            continue
        if d[0] in (1, 2):
            root = d[156:190]
            extent, length = struct.unpack_from("<I", root, 2)[0], struct.unpack_from("<I", root, 10)[0]
            walk(img, extent, length)
            first = img.sector(extent)
            if first and first[0] >= 34:
                follow_system_use(img, first[34:first[0]])
        elif d[0] == 0:
            img.mark(struct.unpack_from("<I", d, 71)[0], 1)
        elif d[0] == 255:
            break
    # UDF (ECMA-167 3/10.2): the anchor at 256 and its two sequences.
    anchor = img.sector(base + 256)
    if anchor[:2] == b"\x02\x00":
        img.mark(base + 256, 1)
        for at in (16, 24):
            length, location = struct.unpack_from("<II", anchor, at)
            img.mark(location, (length + SECTOR - 1) // SECTOR)


def seed(img):
    size = min(img.count - img.start, 0xFFFF)
    out = bytearray(struct.pack("<I", img.start)[:3] + struct.pack("<H", size))
    for n in sorted(img.keep):
        data = img.sector(n).rstrip(b"\0")
        if data:
            out += struct.pack("<I", n)[:3] + struct.pack("<H", len(data)) + data
    return bytes(out)


def main():
    if len(sys.argv) not in (3, 4):
        sys.exit(__doc__)
    with open(sys.argv[1], "rb") as f:
        data = f.read()
    img = Image(data, int(sys.argv[3]) if len(sys.argv) == 4 else 0)
    collect(img)
    with open(sys.argv[2], "wb") as f:
        f.write(seed(img))


if __name__ == "__main__":
    main()
