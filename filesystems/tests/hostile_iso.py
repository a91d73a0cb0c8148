#!/usr/bin/env python3
"""Writes small ISO 9660 images of hostile shapes for the session importer's
tests, byte by byte (ECMA-119, SUSP 1.12, RRIP 1.12):

    python3 hostile_iso.py SHAPE OUT.iso

overlap       directory k starts at sector 20 + k and runs to the end of the
              directory area (N = 300): every sector belongs to every
              directory before it.
same-names    one directory of GOOD.TXT, 5000 records named SAME.TXT;1
              (file sizes 0..4999 in record order) and ZZZ.TXT.
ce-chains     Rock Ridge: GOOD1 and GOOD2, then 400 records whose CE entry
              starts a chain of continuation areas running across 64
              sectors at the image's end (each area is a whole sector whose
              CE entry points at the next sector).
long-dir      a volume space size of FFFFFFFFh; the root holds A.TXT and
              BIG, whose extent (inside the image) is FFFFF800h bytes long.
three-sectors the root is three sectors at 20-22: A.TXT and SUB (its one
              sector at 23 holds B.TXT) in the first, M.TXT in the second,
              Z.TXT in the third; the tests make sector 21 unreadable.

Every image holds the primary descriptor at 16 and the terminator at 17;
files have no data (extent 0).
"""
import struct
import sys

SECTOR = 2048


def both16(v):
    return struct.pack("<H", v) + struct.pack(">H", v)


def both32(v):
    return struct.pack("<I", v) + struct.pack(">I", v)


def record(name, extent, length, directory=False, system_use=b""):
    """ECMA-119 9.1: a directory record, padded to an even length."""
    pad = b"\0" if len(name) % 2 == 0 else b""
    body = (bytes([0]) + both32(extent) + both32(length) + bytes([100, 1, 1, 0, 0, 0, 0]) +
            bytes([2 if directory else 0, 0, 0]) + both16(1) + bytes([len(name)]) + name + pad + system_use)
    if (1 + len(body)) % 2:
        body += b"\0"
    assert 1 + len(body) <= 255
    return bytes([1 + len(body)]) + body


def self_and_parent(extent, length, parent, parent_length, system_use=b""):
    return [record(b"\0", extent, length, True, system_use), record(b"\1", parent, parent_length, True)]


def directory_sectors(records):
    """Records packed into sectors: none crosses a sector (ECMA-119 6.8.1.1)."""
    sectors = [bytearray()]
    for r in records:
        if len(sectors[-1]) + len(r) > SECTOR:
            sectors.append(bytearray())
        sectors[-1] += r
    return [bytes(s.ljust(SECTOR, b"\0")) for s in sectors]


def descriptor(volume_sectors, root_extent, root_length):
    """ECMA-119 8.4: the primary volume descriptor."""
    d = bytearray(SECTOR)
    d[0] = 1
    d[1:6] = b"CD001"
    d[6] = 1
    d[8:40] = b"HOSTILE".ljust(32)
    d[40:72] = b"HOSTILE".ljust(32)
    d[80:88] = both32(volume_sectors)
    d[120:124] = both16(1)
    d[124:128] = both16(1)
    d[128:132] = both16(SECTOR)
    d[156:190] = record(b"\0", root_extent, root_length, True)
    d[881] = 1
    return bytes(d)


def terminator():
    d = bytearray(SECTOR)
    d[0] = 255
    d[1:6] = b"CD001"
    d[6] = 1
    return bytes(d)


def image(sectors, root_extent, root_length, volume_sectors=None):
    """sectors: {number: 2048 bytes}; everything else is zero."""
    count = max(sectors) + 1
    out = bytearray(count * SECTOR)
    sectors[16] = descriptor(volume_sectors or count, root_extent, root_length)
    sectors[17] = terminator()
    for n, data in sectors.items():
        assert len(data) == SECTOR
        out[n * SECTOR:(n + 1) * SECTOR] = data
    return bytes(out)


# SUSP 5.3 and 5.5, RRIP 1.12 4.1.4: the entries the Rock Ridge shapes use.
SP = b"SP" + bytes([7, 1, 0xBE, 0xEF, 0])


def er():
    ident, desc, src = b"RRIP_1991A", b"ROCK RIDGE", b"HOSTILE"
    return b"ER" + bytes([8 + len(ident) + len(desc) + len(src), 1, len(ident), len(desc), len(src), 1]) + ident + desc + src


def nm(name):
    return b"NM" + bytes([5 + len(name), 1, 0]) + name


def ce(block, offset, length):
    return b"CE" + bytes([28, 1]) + both32(block) + both32(offset) + both32(length)


def overlap():
    n = 300
    sectors = {}
    for k in range(n):
        extent = 20 + k
        records = self_and_parent(extent, (n - k) * SECTOR, 20, n * SECTOR)
        if k + 1 < n:
            records.append(record(b"D%d" % (k + 1), extent + 1, (n - k - 1) * SECTOR, True))
        records.append(record(b"F%d;1" % k, 0, k))
        (sectors[extent],) = directory_sectors(records)
    return image(sectors, 20, n * SECTOR)


def same_names():
    records = [record(b"GOOD.TXT;1", 0, 1)]
    records += [record(b"SAME.TXT;1", 0, i) for i in range(5000)]
    records.append(record(b"ZZZ.TXT;1", 0, 2))
    body = directory_sectors(records)
    length = (len(body) + 1) * SECTOR
    (head,) = directory_sectors(self_and_parent(20, length, 20, length))
    sectors = {20 + i: s for i, s in enumerate([head] + body)}
    return image(sectors, 20, length)


def ce_chains():
    hostile, links = 400, 64
    names = [b"GOOD1", b"GOOD2"] + [b"H%d" % i for i in range(hostile)]

    def records(chain):
        out = []
        for name in names:
            su = nm(name.lower())
            if name.startswith(b"H"):
                su += ce(chain, 0, SECTOR)
            out.append(record(name + b";1", 0, 1, False, su))
        return directory_sectors(out)

    # The chain follows the directory, whose size does not depend on where.
    chain = 20 + 1 + len(records(0))
    body = records(chain)
    length = (len(body) + 1) * SECTOR
    (head,) = directory_sectors(self_and_parent(20, length, 20, length, SP + er()))
    sectors = {20 + i: s for i, s in enumerate([head] + body)}
    for j in range(links):
        sectors[chain + j] = ce(chain + (j + 1) % links, 0, SECTOR).ljust(SECTOR, b"\0")
    return image(sectors, 20, length)


def long_dir():
    (root,) = directory_sectors(self_and_parent(20, SECTOR, 20, SECTOR) +
                                [record(b"A.TXT;1", 0, 1), record(b"BIG", 21, 0xFFFFF800, True)])
    (big,) = directory_sectors(self_and_parent(21, 0xFFFFF800, 20, SECTOR) + [record(b"B.TXT;1", 0, 1)])
    return image({20: root, 21: big}, 20, SECTOR, volume_sectors=0xFFFFFFFF)


def three_sectors():
    length = 3 * SECTOR
    first = self_and_parent(20, length, 20, length) + [record(b"A.TXT;1", 0, 1), record(b"SUB", 23, SECTOR, True)]
    sectors = {20: directory_sectors(first)[0],
               21: directory_sectors([record(b"M.TXT;1", 0, 1)])[0],
               22: directory_sectors([record(b"Z.TXT;1", 0, 1)])[0],
               23: directory_sectors(self_and_parent(23, SECTOR, 20, length) + [record(b"B.TXT;1", 0, 1)])[0]}
    return image(sectors, 20, length)


SHAPES = {"overlap": overlap, "same-names": same_names, "ce-chains": ce_chains, "long-dir": long_dir,
          "three-sectors": three_sectors}

if __name__ == "__main__":
    if len(sys.argv) != 3 or sys.argv[1] not in SHAPES:
        sys.exit("usage: hostile_iso.py {%s} OUT.iso" % "|".join(SHAPES))
    with open(sys.argv[2], "wb") as f:
        f.write(SHAPES[sys.argv[1]]())
