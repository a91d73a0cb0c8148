#!/usr/bin/env python3
"""Checks a dump of raw CD sectors, written from ECMA-130 and IEC 60908 alone.

The dump holds consecutive sectors of 2448 bytes from FIRST_LBA on: 2352 bytes
of main channel as a reader sees it (descrambled) and 96 bytes of raw P-W
sub-channel (P in bit 7, Q in bit 6 of each byte).

Checked:
- every Q frame: its CRC (CRC-16, x^16+x^12+x^5+1, inverted);
- ADR 1 frames of the program area and lead-out: absolute time = LBA + 150;
  track numbers rise by one, indexes rise within a track; the track time is
  0 at index 1 and counts up, counts down to 1 in a pause (index 0), and
  counts up from 0 in the lead-out (AAh);
- ADR 2 (catalogue number) and ADR 3 (ISRC) frames: AFRAME = the sector's
  frame;
- the lead-in's table of contents: A0/A1 name the first and last track, A2
  the lead-out's start, each track point the sector where the track's index
  1 begins, and the point's control that of the track;
- every data sector (control bit 2): sync, header address = LBA + 150 in BCD,
  Mode 1 EDC and P/Q parity, Mode 2 Form 1 EDC and parity (header counted as
  zero), Form 2 EDC (when not zero).

usage: check_raw_cd.py DUMP FIRST_LBA
Prints one line per track ("track N control C start LBA mode M"), the
lead-out ("leadout LBA"), the catalogue number ("mcn DIGITS") and ISRCs
("isrc TRACK CODE") found, and "ok",
or the first problems found and exits 1."""
import sys

from crccheck.crc import Crc16Gsm, Crc32CdRomEdc

SECTOR = 2448
SYNC = bytes([0] + [0xFF] * 10 + [0])

# GF(2^8) with x^8 + x^4 + x^3 + x^2 + 1 (ECMA-130 Annex A).
EXP = [0] * 512
LOG = [0] * 256
value = 1
for i in range(255):
    EXP[i] = value
    LOG[value] = i
    value <<= 1
    if value & 0x100:
        value ^= 0x11D
for i in range(255, 512):
    EXP[i] = EXP[i - 255]


def mul(a, b):
    if a == 0 or b == 0:
        return 0
    return EXP[LOG[a] + LOG[b]]


def parity_pair(column):
    """The two parity bytes (P0, P1) that make sum(c_i) = 0 and
    sum(alpha^(n-1-i) c_i) = 0 for the data bytes of a Reed-Solomon codeword
    whose last two symbols are the parity."""
    n = len(column) + 2
    s0 = 0
    s1 = 0
    for i, c in enumerate(column):
        s0 ^= c
        s1 ^= mul(c, EXP[(n - 1 - i) % 255])
    # p0 * alpha^1 + p1 = s1 ; p0 + p1 = s0  =>  p0 (alpha + 1) = s0 + s1
    p0 = mul(s0 ^ s1, EXP[(255 - LOG[EXP[1] ^ 1]) % 255])
    p1 = s0 ^ p0
    return p0, p1


def ecc(block):
    """P and Q parity (172 + 104 bytes) of the 2064 + 172 bytes from the header."""
    data = list(block[:2064]) + [0] * (172 + 104)
    # P: 43 columns x 2 (byte pairs), 24 data rows, parity rows 24 and 25.
    for major in range(86):
        column = [data[major + 86 * row] for row in range(24)]
        p0, p1 = parity_pair(column)
        data[2064 + major] = p0
        data[2064 + 86 + major] = p1
    # Q: 26 diagonals x 2, 43 symbols each, over the 2236 bytes.
    for major in range(52):
        column = []
        for minor in range(43):
            column.append(data[(((major // 2) * 43 + minor * 44) % 1118) * 2 + (major & 1)])
        q0, q1 = parity_pair(column)
        data[2236 + major] = q0
        data[2236 + 52 + major] = q1
    return bytes(data[2064:2340])


def edc(data):
    return Crc32CdRomEdc.calc(data).to_bytes(4, "little")


def bcd(v):
    return (v // 10) << 4 | (v % 10)


def from_bcd(b):
    return (b >> 4) * 10 + (b & 0x0F)


def msf_bcd(frames):
    return bytes([bcd(frames // 4500), bcd(frames // 75 % 60), bcd(frames % 75)])


def q_of(sub):
    q = bytearray(12)
    for i in range(96):
        if sub[i] & 0x40:
            q[i // 8] |= 0x80 >> (i % 8)
    return bytes(q)


def absolute(lba):
    return lba + 150 if lba >= -150 else lba + 450150


def check_data(main, lba, problems):
    if main[:12] != SYNC:
        problems.append("LBA %d: data sector without sync" % lba)
        return None
    if main[12:15] != msf_bcd(absolute(lba)):
        problems.append("LBA %d: header address %s" % (lba, main[12:15].hex()))
    mode = main[15]
    if mode == 1:
        if main[2064:2068] != edc(main[0:2064]):
            problems.append("LBA %d: Mode 1 EDC" % lba)
        if main[2076:2352] != ecc(main[12:2076]):
            problems.append("LBA %d: Mode 1 parity" % lba)
    elif mode == 2:
        if main[16:20] != main[20:24]:
            problems.append("LBA %d: sub-header copies differ" % lba)
        if main[18] & 0x20:
            stored = main[2348:2352]
            if stored != b"\0\0\0\0" and stored != edc(main[16:2348]):
                problems.append("LBA %d: Form 2 EDC" % lba)
        else:
            if main[2072:2076] != edc(main[16:2072]):
                problems.append("LBA %d: Form 1 EDC" % lba)
            if main[2076:2352] != ecc(b"\0\0\0\0" + main[16:2076]):
                problems.append("LBA %d: Form 1 parity" % lba)
    else:
        problems.append("LBA %d: mode byte %d" % (lba, mode))
    return mode


def main():
    dump = open(sys.argv[1], "rb").read()
    first = int(sys.argv[2])
    problems = []
    tracks = {}  # number -> [control, index 1 start, mode]
    toc = {}  # point -> (control, pmin psec pframe as frames)
    last_track = None
    last_index = None
    last_relative = None
    last_lba = None
    codes = set()
    count = len(dump) // SECTOR
    for n in range(count):
        lba = first + n
        sector = dump[n * SECTOR:(n + 1) * SECTOR]
        main_channel = sector[:2352]
        q = q_of(sector[2352:])
        if Crc16Gsm.calc(q[:10]) != int.from_bytes(q[10:12], "big"):
            problems.append("LBA %d: Q CRC" % lba)
            continue
        control = q[0] >> 4
        adr = q[0] & 0x0F
        if adr in (2, 3):
            if q[9] != bcd(absolute(lba) % 75):
                problems.append("LBA %d: ADR %d AFRAME %02x" % (lba, adr, q[9]))
            if adr == 2:
                codes.add("mcn " + q[1:8].hex()[:13])
            elif last_track is not None and last_track != 0xAA:
                bits = int.from_bytes(q[1:5], "big") >> 2
                letters = ""
                for k in range(5):
                    code = (bits >> (6 * (4 - k))) & 0x3F
                    letters += chr(ord("0") + code) if code < 10 else chr(ord("A") + code - 17)
                codes.add("isrc %d %s%s%d" % (from_bcd(last_track), letters, q[5:8].hex(), q[8] >> 4))
        elif adr == 1 and q[1] == 0:
            point = q[2]
            pframes = from_bcd(q[7]) * 4500 + from_bcd(q[8]) * 75 + from_bcd(q[9])
            if point == 0xA0 or point == 0xA1:
                pframes = from_bcd(q[7])
            toc[point] = (control, pframes)
        elif adr == 1:
            track = q[1]
            index = from_bcd(q[2])
            relative = from_bcd(q[3]) * 4500 + from_bcd(q[4]) * 75 + from_bcd(q[5])
            if q[7:10] != msf_bcd(absolute(lba)):
                problems.append("LBA %d: absolute time %s" % (lba, q[7:10].hex()))
            if track != last_track:
                expected = 1 if last_track is None else (0xAA if last_track == 0xAA else from_bcd(last_track) + 1)
                if track != 0xAA and from_bcd(track) != expected and last_track is not None:
                    problems.append("LBA %d: track %02x after %02x" % (lba, track, last_track))
                if track != 0xAA:
                    tracks.setdefault(from_bcd(track), [control, None, None])
            elif index < last_index:
                problems.append("LBA %d: index %d after %d" % (lba, index, last_index))
            # Sectors between two position frames carry ADR 2 or 3 frames.
            step = lba - last_lba if last_lba is not None else 1
            entering = track != last_track or index != last_index
            if track == 0xAA:
                want = None if last_track != 0xAA else last_relative + step
            elif index == 0:
                want = None if entering else last_relative - step
            elif entering and (track != last_track or last_index == 0):
                # Index 1 began somewhere after the last position frame: a
                # pause counted down to 1 before it, the track time is 0 at it.
                want = None
                if track == last_track and last_relative + relative != step:
                    problems.append("LBA %d: the pause of track %02x does not end at 1" % (lba, track))
                if relative >= step:
                    problems.append("LBA %d: track time %d at the start of track %02x" % (lba, relative, track))
            else:
                want = last_relative + step
            if want is not None and relative != want:
                problems.append("LBA %d: track time %d, expected %d (track %02x index %d)" %
                                (lba, relative, want, track, index))
            if track != 0xAA and index == 0 and relative == 0:
                problems.append("LBA %d: a pause reaches track time 0" % lba)
            if track != 0xAA and index == 1 and tracks[from_bcd(track)][1] is None:
                tracks[from_bcd(track)][1] = lba - relative
            if track != 0xAA and tracks[from_bcd(track)][0] != control:
                problems.append("LBA %d: control %x in track %02x" % (lba, control, track))
            if track == 0xAA and "leadout" not in tracks:
                tracks["leadout"] = lba - relative
            last_track, last_index, last_relative, last_lba = track, index, relative, lba
            if control & 0x4 and track != 0xAA:
                mode = check_data(main_channel, lba, problems)
                if tracks[from_bcd(track)][2] is None and index >= 1:
                    tracks[from_bcd(track)][2] = mode
        if len(problems) > 20:
            break
    numbers = sorted(k for k in tracks if k != "leadout")
    if not numbers:
        problems.append("no track found")
    if toc:
        if toc.get(0xA0, (0, None))[1] != numbers[0] or toc.get(0xA1, (0, None))[1] != numbers[-1]:
            problems.append("lead-in A0/A1 do not name tracks %d-%d" % (numbers[0], numbers[-1]))
        if "leadout" in tracks and toc.get(0xA2, (0, None))[1] != absolute(tracks["leadout"]):
            problems.append("lead-in A2 %s, lead-out at LBA %d" % (toc.get(0xA2), tracks["leadout"]))
        for number in numbers:
            point = toc.get(bcd(number))
            if point is None or point[1] != absolute(tracks[number][1]) or point[0] != tracks[number][0]:
                problems.append("lead-in point of track %d: %s, track at LBA %s" % (number, point, tracks[number][1]))
    for number in numbers:
        control, start, mode = tracks[number]
        print("track %d control %d start %s mode %s" % (number, control, start, mode))
    if "leadout" in tracks:
        print("leadout %d" % tracks["leadout"])
    for code in sorted(codes):
        print(code)
    if problems:
        print("\n".join(problems[:20]))
        return 1
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
