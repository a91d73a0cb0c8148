#!/usr/bin/env python3
"""Writes small CD and DVD image files of every format the image-file drive
reads, laid out byte by byte from each format's description, together with
what a drive holding that disc must answer.

    python3 testing/devices/image_fixtures.py FORMAT OUTDIR [SOURCE.iso]

FORMAT is one of: iso-2352-mode1, iso-2352-mode2, iso-2336 (SOURCE.iso wrapped
in raw sectors), bincue, bincue-split, ccd, nrg-dao, nrg-tao, nrg-v1, nrg-multi, cdi, mds,
mds-dvd, pdi, pdi-scrambled, pdi-2048, gi, b5i, b5i-2352, b6i-2048, dmg.

OUTDIR receives the image ("disc.<ext>" plus its side files) and:
  layout.txt  "track START SIZE SESSION AUDIO" per track, "session FIRST LAST"
              per session, "index TRACK POS..." for tracks with known indexes,
              "isrc TRACK CODE" where a track carries one;
  user.bin    what READ (10) returns for every sector of every track, in
              track order (2048 bytes a sector);
  raw.bin     what READ CD returns as whole 2352-byte sectors, in track order.

Sector coding follows ECMA-130: sync and BCD header, EDC (Annex A CRC),
Reed-Solomon P and Q parity, and the Annex B scrambler. Numbers of NRG are
big-endian, of CDI and MDS little-endian.
"""
import os
import struct
import sys

SYNC = b"\x00" + b"\xff" * 10 + b"\x00"

# --- ECMA-130 Annex A: EDC and ECC -----------------------------------------


def _edc_table():
    table = []
    for i in range(256):
        edc = i
        for _ in range(8):
            edc = (edc >> 1) ^ (0xD8018001 if edc & 1 else 0)
        table.append(edc)
    return table


EDC_TABLE = _edc_table()
GF_F = [((i << 1) ^ (0x11D if i & 0x80 else 0)) & 0xFF for i in range(256)]
GF_B = [0] * 256
for _i in range(256):
    GF_B[_i ^ GF_F[_i]] = _i


def edc(data):
    value = 0
    for b in data:
        value = (value >> 8) ^ EDC_TABLE[(value ^ b) & 0xFF]
    return value


def _ecc_block(src, major_count, minor_count, major_mult, minor_inc):
    size = major_count * minor_count
    out = bytearray(major_count * 2)
    for major in range(major_count):
        index = (major >> 1) * major_mult + (major & 1)
        a = b = 0
        for _ in range(minor_count):
            t = src[index]
            index += minor_inc
            if index >= size:
                index -= size
            a ^= t
            b ^= t
            a = GF_F[a]
        a = GF_B[GF_F[a] ^ b]
        out[major] = a
        out[major + major_count] = a ^ b
    return out


def add_ecc(sector):
    """P parity at 2076 over bytes 12-2075, then Q parity at 2248."""
    sector[2076:2248] = _ecc_block(sector[12:2076], 86, 24, 2, 86)
    sector[2248:2352] = _ecc_block(sector[12:2248], 52, 43, 86, 88)


def bcd(v):
    return ((v // 10) << 4) | (v % 10)


def header(lba, mode):
    a = lba + 150
    return SYNC + bytes([bcd(a // 4500), bcd(a // 75 % 60), bcd(a % 75), mode])


def mode1(lba, user):
    s = bytearray(2352)
    s[0:16] = header(lba, 1)
    s[16:2064] = user
    s[2064:2068] = struct.pack("<I", edc(s[0:2064]))
    add_ecc(s)
    return bytes(s)


def mode2_form1(lba, user, subheader=b"\x00\x00\x08\x00"):
    s = bytearray(2352)
    s[16:20] = subheader
    s[20:24] = subheader
    s[24:2072] = user
    s[2072:2076] = struct.pack("<I", edc(s[16:2072]))
    add_ecc(s)  # parity over a zero header
    s[0:16] = header(lba, 2)
    return bytes(s)


def scramble(sector):
    out = bytearray(sector)
    register = 1
    for i in range(12, 2352):
        value = 0
        for bit in range(8):
            value |= (register & 1) << bit
            feedback = (register ^ (register >> 1)) & 1
            register = (register >> 1) | (feedback << 14)
        out[i] ^= value
    return bytes(out)


# --- the disc: tracks of sectors ----------------------------------------------


def user_data(lba, salt=0):
    block = struct.pack(">II", lba, salt) + b"QLNDATA!"
    return block * 128


def audio(lba, salt=0):
    block = struct.pack("<hh", (lba * 37 + salt) % 30000, -(lba * 11) % 30000)
    return (block + bytes([lba & 0xFF, salt & 0xFF, 0x55, 0xAA])) * 294


def iso_descriptor_user(lba):
    return b"\x01CD001\x01\x00" + user_data(lba)[8:]


class Track:
    def __init__(self, start, size, session=1, kind="mode1", salt=0):
        self.start, self.size, self.session, self.kind, self.salt = start, size, session, kind, salt
        self.indexes = None
        self.isrc = None

    def lbas(self):
        return range(self.start, self.start + self.size)

    def user(self, lba):
        if self.kind == "audio":
            return audio(lba, self.salt)[:2048]
        if lba == self.start + 16 and self.salt == 16:
            return iso_descriptor_user(lba)
        return user_data(lba, self.salt)

    def raw(self, lba):
        if self.kind == "audio":
            return audio(lba, self.salt)
        if self.kind == "mode2":
            return mode2_form1(lba, self.user(lba))
        return mode1(lba, self.user(lba))


def write_expectations(out, tracks, runs=None, frames=None):
    """runs: per track the first file frame and count when the sectors come
    from frames (raw 2352-byte sectors of a BIN) instead of the tracks."""
    with open(os.path.join(out, "layout.txt"), "w") as f:
        for t in tracks:
            f.write("track %d %d %d %d\n" % (t.start, t.size, t.session, 1 if t.kind == "audio" else 0))
        sessions = {}
        for n, t in enumerate(tracks, 1):
            first, last = sessions.get(t.session, (n, n))
            sessions[t.session] = (min(first, n), max(last, n))
        for s in sorted(sessions):
            f.write("session %d %d\n" % sessions[s])
        for n, t in enumerate(tracks, 1):
            if t.indexes is not None:
                f.write("index %d %s\n" % (n, " ".join(str(i) for i in t.indexes)))
            if t.isrc:
                f.write("isrc %d %s\n" % (n, t.isrc))
    with open(os.path.join(out, "user.bin"), "wb") as u, open(os.path.join(out, "raw.bin"), "wb") as r:
        if runs is None:
            for t in tracks:
                for lba in t.lbas():
                    u.write(t.user(lba))
                    r.write(t.raw(lba))
            return
        for first, count in runs:
            for frame in frames[first:first + count]:
                r.write(frame)
                u.write(frame[16:2064] if frame[:12] == SYNC else frame[:2048])


def be16(v):
    return struct.pack(">H", v)


def be32(v):
    return struct.pack(">I", v & 0xFFFFFFFF)


def be64(v):
    return struct.pack(">Q", v)


def le16(v):
    return struct.pack("<H", v)


def le32(v):
    return struct.pack("<I", v & 0xFFFFFFFF)


def msf_text(frames):
    return "%02d:%02d:%02d" % (frames // 4500, frames // 75 % 60, frames % 75)


# --- formats ------------------------------------------------------------------


def iso_wrap(out, form, source):
    data = open(source, "rb").read()
    count = len(data) // 2048
    name = os.path.join(out, "disc.iso")
    with open(name, "wb") as f:
        for lba in range(count):
            user = data[lba * 2048:(lba + 1) * 2048]
            if form == "iso-2352-mode1":
                f.write(mode1(lba, user))
            else:
                sector = mode2_form1(lba, user)
                f.write(sector if form == "iso-2352-mode2" else sector[16:])


def bincue(out):
    # File frames: a data track 0-299; audio with INDEX 00 at 300 and indexes
    # 01-03 at 450, 600 and 800; a last audio track after a PREGAP of 75
    # frames of silence the file does not hold, its INDEX 01 at file frame 975.
    frames = [mode1(f, user_data(f, 16) if f != 16 else iso_descriptor_user(f)) for f in range(300)]
    frames += [audio(f, 2) for f in range(300, 975)] + [audio(f, 3) for f in range(975, 1375)]
    with open(os.path.join(out, "disc.bin"), "wb") as f:
        f.write(b"".join(frames))
    cue = ['FILE "disc.bin" BINARY', "  TRACK 01 MODE1/2352", "    INDEX 01 00:00:00",
           "  TRACK 02 AUDIO", "    ISRC USQLN2400001", "    FLAGS DCP",
           "    INDEX 00 " + msf_text(300), "    INDEX 01 " + msf_text(450),
           "    INDEX 02 " + msf_text(600), "    INDEX 03 " + msf_text(800),
           "  TRACK 03 AUDIO", '    TITLE "Last one"', "    PREGAP 00:01:00", "    INDEX 01 " + msf_text(975)]
    with open(os.path.join(out, "disc.cue"), "w") as f:
        f.write("\r\n".join(cue) + "\r\n")
    # Each track runs to the next one's INDEX 01 in the file.
    t1, t2, t3 = Track(0, 450, 1, "mode1"), Track(450, 525, 1, "audio"), Track(1050, 400, 1, "audio")
    t1.indexes, t2.indexes, t3.indexes = [-150, 0], [300, 450, 600, 800], [975, 1050]
    write_expectations(out, [t1, t2, t3], [(0, 450), (450, 525), (975, 400)], frames)


def bincue_split(out):
    # One cue sheet (starting with a UTF-8 byte-order mark) over three BIN
    # files with names of their own: a data track in "data 1.bin"; in
    # "audio/t2.bin" an audio track whose INDEX 00 (150 frames) the file
    # holds in front of its INDEX 01, and a second audio track; in "last.bin"
    # an audio track behind a PREGAP of 75 frames the file does not hold.
    # Each file's tracks follow the previous file's last track on the disc.
    os.makedirs(os.path.join(out, "audio"), exist_ok=True)
    data = [mode1(f, user_data(f, 16) if f != 16 else iso_descriptor_user(f)) for f in range(300)]
    held = [audio(f, 2) for f in range(300, 450)]
    second = [audio(f, 2) for f in range(450, 825)]
    third = [audio(f, 3) for f in range(825, 1225)]
    last = [audio(f, 4) for f in range(1300, 1500)]
    for name, frames in (("data 1.bin", data), ("audio/t2.bin", held + second + third), ("last.bin", last)):
        with open(os.path.join(out, name), "wb") as f:
            f.write(b"".join(frames))
    cue = ['FILE "data 1.bin" BINARY', "  TRACK 01 MODE1/2352", "    INDEX 01 00:00:00",
           'FILE "audio/t2.bin" BINARY', "  TRACK 02 AUDIO", "    INDEX 00 00:00:00", "    INDEX 01 00:02:00",
           "  TRACK 03 AUDIO", "    INDEX 01 " + msf_text(150 + 375),
           'FILE "last.bin" BINARY', "  TRACK 04 AUDIO", "    PREGAP 00:01:00", "    INDEX 01 00:00:00"]
    with open(os.path.join(out, "disc.cue"), "wb") as f:
        f.write(b"\xef\xbb\xbf" + ("\r\n".join(cue) + "\r\n").encode())
    t1, t2, t3, t4 = (Track(0, 300, 1, "mode1"), Track(450, 375, 1, "audio"), Track(825, 400, 1, "audio"),
                      Track(1300, 200, 1, "audio"))
    t1.indexes, t2.indexes, t3.indexes, t4.indexes = [-150, 0], [300, 450], [825, 825], [1225, 1300]
    frames = data + held + second + third + last
    write_expectations(out, [t1, t2, t3, t4], [(0, 300), (450, 375), (825, 400), (1225, 200)], frames)


def ccd(out):
    t1 = Track(0, 300, 1, "mode1", salt=16)
    t2 = Track(300 + 11400, 200, 2, "mode1", salt=7)
    with open(os.path.join(out, "disc.img"), "wb") as f:
        for t in (t1, t2):
            for lba in t.lbas():
                f.write(t.raw(lba))
    lines = ["[CloneCD]", "Version=3", "[Disc]", "TocEntries=8", "Sessions=2", "DataTracksScrambled=0",
             "CDTextLength=0", "[Session 1]", "PreGapMode=1", "PreGapSubC=0", "[Session 2]", "PreGapMode=1",
             "PreGapSubC=0"]
    entries = [(1, 0xA0, 1), (1, 0xA1, 1), (1, 0xA2, t1.start + t1.size), (1, 0x01, t1.start),
               (2, 0xA0, 2), (2, 0xA1, 2), (2, 0xA2, t2.start + t2.size), (2, 0x02, t2.start)]
    for n, (session, point, plba) in enumerate(entries):
        lines += ["[Entry %d]" % n, "Session=%d" % session, "Point=0x%02x" % point, "ADR=0x01",
                  "Control=0x04", "TrackNo=0", "AMin=0", "ASec=0", "AFrame=0", "ALBA=-150", "Zero=0",
                  "PMin=0", "PSec=0", "PFrame=0", "PLBA=%d" % plba]
    lines += ["[TRACK 1]", "MODE=1", "INDEX 1=0", "[TRACK 2]", "MODE=1", "INDEX 1=%d" % t2.start]
    with open(os.path.join(out, "disc.ccd"), "w") as f:
        f.write("\r\n".join(lines) + "\r\n")
    write_expectations(out, [t1, t2])


NRG_MODES = {"mode1": (0x05000001, 2352), "audio": (0x07000001, 2352), "plain": (0x00000001, 2048)}


def nrg_sector(t, lba):
    return t.raw(lba) if NRG_MODES[t.kind if t.kind != "plain" else "plain"][1] == 2352 else t.user(lba)


def nrg(out, variant):
    if variant == "nrg-multi":
        sessions = [[Track(0, 300, 1, "mode1", 16)], [Track(300 + 11400, 150, 2, "mode1", 9)]]
    else:
        sessions = [[Track(0, 300, 1, "mode1", 16), Track(450, 200, 1, "audio", 5)]]
    if variant == "nrg-v1":
        sessions = [[Track(0, 300, 1, "mode1", 16), Track(1150, 100, 1, "audio", 5)]]
    tracks = [t for s in sessions for t in s]
    tracks[-1].isrc = None
    body = bytearray()
    positions = []  # (index0, index1, end) per track
    previous_end = 0
    for t in tracks:
        pregap = 0 if t is tracks[0] or (positions and t.session != tracks[tracks.index(t) - 1].session) else \
            t.start - (tracks[tracks.index(t) - 1].start + tracks[tracks.index(t) - 1].size)
        index0 = len(body)
        for i in range(pregap):  # the pregap is stored in front of the track
            body += audio(t.start - pregap + i, 99) if t.kind == "audio" else mode1(t.start - pregap + i, bytes(2048))
        index1 = len(body)
        for lba in t.lbas():
            body += t.raw(lba)
        positions.append((index0, index1, len(body)))
        previous_end = len(body)
    chunks = bytearray()

    def chunk(name, data):
        chunks.extend(name + be32(len(data)) + data)

    v1 = variant == "nrg-v1"
    first = 0
    for s in sessions:
        n = len(s)
        if variant == "nrg-tao":
            etn = bytearray()
            for k, t in enumerate(s):
                i0, i1, end = positions[first + k]
                etn += be64(i1) + be64(end - i1) + be32(NRG_MODES[t.kind][0]) + be32(t.start) + be64(0)
            chunk(b"ETN2", bytes(etn))
        else:
            cue = bytearray()

            def entry(control, track, index, lba):
                if v1:
                    a = lba + 150
                    return bytes([control, track, index, 0, 0, a // 4500, a // 75 % 60, a % 75])
                return bytes([control, track, index, 0]) + be32(lba)

            cue += entry(0x41, 0, 0, s[0].start - 150)
            for k, t in enumerate(s):
                control = 0x01 if t.kind == "audio" else 0x41
                i0, i1, end = positions[first + k]
                cue += entry(control, bcd(first + k + 1), 0, t.start - (i1 - i0) // 2352)
                cue += entry(control, bcd(first + k + 1), 1, t.start)
            last = s[-1]
            cue += entry(0x41, 0xAA, 1, last.start + last.size)
            chunk(b"CUES" if v1 else b"CUEX", bytes(cue))
            dao = bytearray(be32(0) + b"\x00" * 14 + be16(0) + bytes([first + 1, first + n]))
            for k, t in enumerate(s):
                i0, i1, end = positions[first + k]
                isrc = (b"USQLN2400007" if t.kind == "audio" else b"\x00" * 12)
                mode, size = NRG_MODES[t.kind]
                offsets = be32(i0) + be32(i1) + be32(end) if v1 else be64(i0) + be64(i1) + be64(end)
                dao += isrc + be16(size) + be32(mode) + offsets
            chunk(b"DAOI" if v1 else b"DAOX", bytes(dao))
        first += n
    for s in sessions:
        chunk(b"SINF", be32(len(s)))
    chunk(b"MTYP", be32(1))
    chunks += b"END!" + be32(0)
    with open(os.path.join(out, "disc.nrg"), "wb") as f:
        f.write(body)
        f.write(chunks)
        f.write(b"NERO" + be32(len(body)) if v1 else b"NER5" + be64(len(body)))
    write_expectations(out, tracks)


def cdi(out):
    # Version 80000006: the descriptor sits D bytes before the end of the file.
    sessions = [[Track(0, 300, 1, "mode1", 16), Track(450, 200, 1, "audio", 4)],
                [Track(650 + 11400, 120, 2, "mode1", 6)]]
    body = bytearray()
    desc = bytearray(le16(len(sessions)))
    for s in sessions:
        desc += le16(len(s))
        for k, t in enumerate(s):
            pregap = 150
            for i in range(pregap):
                lba = t.start - pregap + i
                body += audio(lba, 98) if t.kind == "audio" else mode1(lba, bytes(2048))
            for lba in t.lbas():
                body += t.raw(lba)
            name = b"disc.cdi"
            desc += le32(0) + b"\x00" * 24 + bytes([len(name)]) + name + b"\x00" * 19
            desc += le32(0) + b"\x00" * 2 + le32(pregap) + le32(t.size) + b"\x00" * 6
            desc += le32(0 if t.kind == "audio" else 1) + b"\x00" * 12 + le32(t.start) + b"\x00" * 20
            desc += le32(2) + b"\x00" * 29 + b"\x00" * 5 + le32(0)
        desc += b"\x00" * 13
    total = len(desc) + 8
    with open(os.path.join(out, "disc.cdi"), "wb") as f:
        f.write(body + desc + le32(0x80000006) + le32(total))
    write_expectations(out, [t for s in sessions for t in s])


def mds(out, dvd=False):
    if dvd:
        t = Track(0, 400, 1, "plain", 16)
        with open(os.path.join(out, "disc.mdf"), "wb") as f:
            for lba in t.lbas():
                f.write(t.user(lba))
        head = bytearray(b"MEDIA DESCRIPTOR" + bytes([1, 3, 18, 0, 1]) + b"\x00" * 67)
        with open(os.path.join(out, "disc.mds"), "wb") as f:
            f.write(head)
        t.kind = "mode1"
        write_expectations(out, [t])
        return
    sessions = [[Track(0, 300, 1, "mode1", 16), Track(300, 200, 1, "audio", 3)],
                [Track(500 + 11400, 100, 2, "mode1", 8)]]
    with open(os.path.join(out, "disc.mdf"), "wb") as f:
        for s in sessions:
            for t in s:
                for lba in t.lbas():
                    f.write(t.raw(lba))
    head = bytearray(b"MEDIA DESCRIPTOR" + bytes([1, 3, 0, 0, len(sessions)]) + b"\x00" * 67)
    blocks = bytearray()
    entries = bytearray()
    lengths = bytearray()
    number = 1
    for k, s in enumerate(sessions):
        # Three entries of the table of contents that are no tracks, then the tracks.
        count = 3 + len(s)
        blocks += le32(s[0].start - 150) + le32(s[-1].start + s[-1].size) + le16(k + 1) + bytes([count, 3])
        blocks += le16(number) + le16(number + len(s) - 1) + b"\x00" * 8
        for point in (0xA0, 0xA1, 0xA2):
            entries += bytes([0, 0, 0x14, 0, point]) + b"\x00" * 75
            lengths += b"\x00" * 8
        for t in s:
            mode = 0xA9 if t.kind == "audio" else 0xAA
            e = bytearray(80)
            e[0:2] = le16(mode)
            e[4] = number
            e[16:18] = le16(2352)
            e[36:40] = le32(t.start)
            entries += e
            lengths += le32(0) + le32(t.size)
            number += 1
    with open(os.path.join(out, "disc.mds"), "wb") as f:
        f.write(head + blocks + entries + lengths)
    write_expectations(out, [t for s in sessions for t in s])


def pdi(out, variant):
    head = bytearray(b"TTAFMPVOBCDIMG\x01\x00" + b"\x00" * (304 - 16))
    t = Track(0, 40, 1, "mode1", 16)
    with open(os.path.join(out, "disc.pdi"), "wb") as f:
        f.write(head)
        for lba in t.lbas():
            if variant == "pdi-2048":
                f.write(t.user(lba))
            elif variant == "pdi-scrambled":
                f.write(scramble(t.raw(lba)) + b"\x00" * 16)
            else:
                f.write(t.raw(lba))
    write_expectations(out, [t])


def gi(out):
    head = bytearray(152)
    head[96:103] = b"\x00\x00\x22\x22\x22\x22\x2a"
    t = Track(0, 40, 1, "mode1", 16)
    with open(os.path.join(out, "disc.gi"), "wb") as f:
        f.write(head)
        for lba in t.lbas():
            f.write(t.user(lba))
    write_expectations(out, [t])


def b5i(out, variant):
    t = Track(0, 40, 1, "mode1", 16)
    name = "disc.b6i" if variant == "b6i-2048" else "disc.b5i"
    with open(os.path.join(out, name), "wb") as f:
        if variant == "b6i-2048":
            for lba in t.lbas():
                f.write(t.user(lba))
        elif variant == "b5i":
            # 2448-byte sectors with their sub-channel; 150 pregap sectors first.
            for i in range(150):
                sector = bytearray(2352)
                if i == 0:
                    sector[2336:2352] = bytes(11) + b"\x90\x00\x48\x00\xd8"
                sub = (b"\xff" * 12 + b"\x41\x01\x00\x00" if i == 0 else bytes(16)) + bytes(80)
                f.write(bytes(sector) + sub)
            for lba in t.lbas():
                f.write(t.raw(lba) + bytes(96))
        else:
            for lba in t.lbas():
                f.write(t.raw(lba))
    write_expectations(out, [t])


def dmg(out):
    t = Track(0, 40, 1, "mode1", 16)
    with open(os.path.join(out, "disc.dmg"), "wb") as f:
        for lba in t.lbas():
            f.write(t.raw(lba))
    write_expectations(out, [t])


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    form, out = sys.argv[1], sys.argv[2]
    os.makedirs(out, exist_ok=True)
    if form.startswith("iso-"):
        iso_wrap(out, form, sys.argv[3])
    elif form == "bincue":
        bincue(out)
    elif form == "bincue-split":
        bincue_split(out)
    elif form == "ccd":
        ccd(out)
    elif form.startswith("nrg"):
        nrg(out, form)
    elif form == "cdi":
        cdi(out)
    elif form in ("mds", "mds-dvd"):
        mds(out, form == "mds-dvd")
    elif form.startswith("pdi"):
        pdi(out, form)
    elif form == "gi":
        gi(out)
    elif form in ("b5i", "b5i-2352", "b6i-2048"):
        b5i(out, form)
    elif form == "dmg":
        dmg(out)
    else:
        sys.exit("unknown format " + form)


if __name__ == "__main__":
    main()
