#!/usr/bin/env python3
"""Checks a UDF image from ECMA-167 and OSTA UDF, without the library's code.

  udf_check.py tags IMAGE    every descriptor tag found in the image: checksum,
                             CRC (CRC-16/XMODEM through crccheck) and, for
                             descriptors outside partitions, the tag location;
                             prints the count of each tag identifier as JSON.
                             Exit 1 on the first mismatch.
  udf_check.py fields IMAGE  the fields of the partition maps, the sparing
                             tables and the virtual allocation table, as JSON.
  udf_check.py compare IMAGE REFERENCE
                             the fields that do not depend on the tree (map
                             identifiers and revisions, sparing table and
                             allocation table layout) must equal those of a
                             reference image of the same revision; exit 1
                             and the differences otherwise.

Tags are found by scanning: every sector start, every 4-byte position inside
directory data (file identifier descriptors, ECMA-167 4/14.4, need not start
a sector) and the extended attribute space behind a file entry.
"""
import json
import struct
import sys

from crccheck.crc import CrcXmodem

SECTOR = 2048
SECTOR_TAGS = {1, 2, 4, 5, 6, 7, 8, 9, 256, 261, 264, 266}


def u16(b, o):
    return struct.unpack_from("<H", b, o)[0]


def u32(b, o):
    return struct.unpack_from("<I", b, o)[0]


def u64(b, o):
    return struct.unpack_from("<Q", b, o)[0]


def looks_like_tag(b, o, ident):
    if o + 16 > len(b) or u16(b, o) != ident:
        return False
    return u16(b, o + 2) in (2, 3) and b[o + 5] == 0 and u16(b, o + 10) <= len(b) - o - 16


def check_tag(b, o, where):
    """Checksum (ECMA-167 3/7.2.3) and CRC (3/7.2.6) of the tag at b[o]."""
    tag = b[o:o + 16]
    total = (sum(tag) - tag[4]) & 0xFF
    if total != tag[4]:
        raise SystemExit("%s: tag checksum %d, expected %d" % (where, tag[4], total))
    length = u16(b, o + 10)
    crc = CrcXmodem.calc(b[o + 16:o + 16 + length])
    if crc != u16(b, o + 8):
        raise SystemExit("%s: CRC %04x over %d bytes, expected %04x" % (where, u16(b, o + 8), length, crc))


def is_sparing_table(b, o):
    return looks_like_tag(b, o, 0) and b[o + 17:o + 35] == b"*UDF Sparing Table"


def tags(image):
    data = open(image, "rb").read()
    counts = {}
    sectors = len(data) // SECTOR
    for s in range(sectors):
        o = s * SECTOR
        ident = u16(data, o)
        if ident in SECTOR_TAGS and looks_like_tag(data, o, ident):
            pass
        elif ident == 0 and is_sparing_table(data, o):
            pass
        else:
            continue
        check_tag(data, o, "sector %d (tag %d)" % (s, ident))
        # Volume structures carry their absolute sector (ECMA-167 3/7.2.8).
        if ident in (1, 2, 4, 5, 6, 7, 9) and u32(data, o + 12) != s:
            raise SystemExit("sector %d: tag location %d" % (s, u32(data, o + 12)))
        counts[ident] = counts.get(ident, 0) + 1
        if ident in (261, 266):
            header = 176 if ident == 261 else 216
            ea_length = u32(data, o + header - 8)
            if ea_length:
                check_tag(data, o + header, "sector %d (extended attributes)" % s)
                counts[262] = counts.get(262, 0) + 1
    counts[257], counts["fid_tags_crossing_blocks"] = fids(data)
    print(json.dumps({str(k): v for k, v in counts.items()}))


def fids(data):
    """File identifiers (ECMA-167 4/14.4) start at 4-byte positions of
    directory data, not only at sector starts."""
    count = crossing = 0
    o = 0
    while o < len(data) - 16:
        if u16(data, o) == 257 and looks_like_tag(data, o, 257) and data[o + 16] == 1 and data[o + 17] == 0:
            check_tag(data, o, "byte %d (file identifier)" % o)
            l_fi = data[o + 19]
            l_iu = u16(data, o + 36)
            size = (38 + l_iu + l_fi + 3) // 4 * 4
            # The padding belongs to the descriptor (ECMA-167 4/14.4.9).
            if u16(data, o + 10) != size - 16:
                raise SystemExit("byte %d: file identifier CRC length %d" % (o, u16(data, o + 10)))
            count += 1
            crossing += o // SECTOR != (o + 15) // SECTOR
            o += size
            continue
        o += 4
    return count, crossing


def regid(b, o):
    return b[o + 1:o + 24].rstrip(b"\0").decode("latin-1"), u16(b, o + 24)


def fields(image):
    print(json.dumps(read_fields(image), sort_keys=True))


COMPARED = {
    "map": ("type", "length", "id", "revision", "packet", "tables", "table_size"),
    "sparing": ("tag", "version", "crc_length", "id", "revision", "entries", "sequence", "all_free", "mapped_step",
                "mapped_outside_partition"),
    "vat": ("entry_tag", "file_type", "header_length", "impuse_length", "previous", "min_read", "min_write",
            "max_write", "id", "revision"),
}


def compare(image, reference):
    ours, theirs = read_fields(image), read_fields(reference)
    pairs = [("map", a, b) for a, b in zip(ours.get("maps", []), theirs.get("maps", []))]
    pairs += [("sparing", a, b) for a, b in zip(ours.get("sparing_tables", []), theirs.get("sparing_tables", []))]
    if "vat" in ours or "vat" in theirs:
        pairs.append(("vat", ours.get("vat", {}), theirs.get("vat", {})))
    differences = []
    if len(ours.get("maps", [])) != len(theirs.get("maps", [])):
        differences.append("map count")
    if len(ours.get("sparing_tables", [])) != len(theirs.get("sparing_tables", [])):
        differences.append("sparing table count")
    for kind, a, b in pairs:
        for key in COMPARED[kind]:
            if a.get(key) != b.get(key):
                differences.append("%s %s: %r, reference %r" % (kind, key, a.get(key), b.get(key)))
    print(json.dumps({"compared": len(pairs), "differences": differences}))
    if differences or not pairs:
        raise SystemExit(1)


def read_fields(image):
    data = open(image, "rb").read()
    out = {}
    anchor = 256 * SECTOR
    main_len, main_loc = u32(data, anchor + 16), u32(data, anchor + 20)
    partition = {}
    for s in range(main_loc, main_loc + main_len // SECTOR):
        o = s * SECTOR
        ident = u16(data, o)
        if ident == 5:
            partition = {"access": u32(data, o + 184), "start": u32(data, o + 188), "length": u32(data, o + 192)}
            out["partition"] = partition
        elif ident == 6:
            maps = []
            count = u32(data, o + 268)
            p = o + 440
            for _ in range(count):
                kind, length = data[p], data[p + 1]
                m = {"type": kind, "length": length}
                if kind == 2:
                    m["id"], m["revision"] = regid(data, p + 4)
                    if m["id"] == "*UDF Sparable Partition":
                        m["packet"] = u16(data, p + 40)
                        m["tables"] = data[p + 42]
                        m["table_size"] = u32(data, p + 44)
                        m["locations"] = [u32(data, p + 48 + 4 * i) for i in range(data[p + 42])]
                    elif m["id"] == "*UDF Metadata Partition":
                        m["metadata"], m["mirror"], m["bitmap"] = u32(data, p + 40), u32(data, p + 44), u32(data, p + 48)
                        m["unit"], m["align"], m["flags"] = u32(data, p + 52), u16(data, p + 56), data[p + 58]
                maps.append(m)
                p += length
            out["maps"] = maps
        elif ident == 8:
            break
    for m in out.get("maps", []):
        if m.get("id") == "*UDF Sparable Partition":
            tables = []
            for loc in m["locations"]:
                o = loc * SECTOR
                t = {"tag": u16(data, o), "version": u16(data, o + 2), "crc_length": u16(data, o + 10)}
                t["id"], t["revision"] = regid(data, o + 16)
                t["entries"] = u16(data, o + 48)
                t["sequence"] = u32(data, o + 52)
                entries = [(u32(data, o + 56 + 8 * i), u32(data, o + 60 + 8 * i)) for i in range(t["entries"])]
                t["all_free"] = all(e[0] == 0xFFFFFFFF for e in entries)
                mapped = [e[1] for e in entries]
                t["mapped_step"] = sorted({b - a for a, b in zip(mapped, mapped[1:])})
                # Mapped locations are sectors outside the partition's space.
                start, end = partition["start"], partition["start"] + partition["length"]
                t["mapped_outside_partition"] = all(not (start <= x < end) for x in mapped)
                t["mapped_first"] = mapped[0] if mapped else None
                tables.append(t)
            out["sparing_tables"] = tables
        if m.get("id") == "*UDF Virtual Partition":
            out["vat"] = vat(data, partition["start"])
    return out


def vat(data, start):
    """The virtual allocation table: its entry is the last sector written
    (OSTA UDF 2.2.11 / 3.3.4.1)."""
    last = len(data) // SECTOR - 1
    while last > 0 and not any(data[last * SECTOR:(last + 1) * SECTOR]):
        last -= 1
    o = last * SECTOR
    ident = u16(data, o)
    header = 176 if ident == 261 else 216
    v = {"entry_tag": ident, "file_type": data[o + 27], "info_length": u64(data, o + 56)}
    ea, ads = u32(data, o + header - 8), u32(data, o + header - 4)
    ad = o + header + ea
    kind = u16(data, o + 34) & 7
    if kind == 3:  # data inside the entry (ECMA-167 4/14.6.8)
        table = data[ad:ad + ads]
        v["ad_count"] = 0
    else:
        position = u32(data, ad + 4)
        table = data[(start + position) * SECTOR:(start + position) * SECTOR + v["info_length"]]
        v["ad_count"] = ads // (8 if kind == 0 else 16)
    if v["file_type"] == 0:
        v["id"], v["revision"] = regid(table, len(table) - 36)
        v["previous"] = u32(table, len(table) - 4)
        v["entries"] = (len(table) - 36) // 4
    else:
        v["header_length"] = u16(table, 0)
        v["impuse_length"] = u16(table, 2)
        v["previous"] = u32(table, 132)
        v["files"], v["dirs"] = u32(table, 136), u32(table, 140)
        v["min_read"], v["min_write"], v["max_write"] = u16(table, 144), u16(table, 146), u16(table, 148)
        v["entries"] = (len(table) - v["header_length"]) // 4
    return v


if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] == "tags":
        tags(sys.argv[2])
    elif len(sys.argv) == 3 and sys.argv[1] == "fields":
        fields(sys.argv[2])
    elif len(sys.argv) == 4 and sys.argv[1] == "compare":
        compare(sys.argv[2], sys.argv[3])
    else:
        raise SystemExit(__doc__)
