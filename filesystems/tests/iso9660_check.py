#!/usr/bin/env python3
"""Structural checks of an ISO 9660 image that the usual readers let pass.

Written from ECMA-119 (2nd edition), Joliet and SUSP 1.12 alone. For the
primary tree and, when present, the Joliet tree it checks:
  - the type-L and type-M path tables hold the same records, byte-swapped,
    ordered by level, parent number and identifier (ECMA-119 6.9.1), and each
    record's extent is the extent of the directory it names;
  - every directory record has an even length of at most 255 bytes, does not
    cross a sector boundary (6.8.1.1), has equal little- and big-endian
    halves in its both-endian fields (7.2.3, 7.3.3), and the records of a
    directory after "." and ".." are in identifier order (9.3);
  - with SUSP: the SP entry opens the root's "." record (SUSP 5.3), an ER
    entry is reachable from it, and every CE entry points inside the volume.
Usage: iso9660_check.py IMAGE. Prints "OK" or one line per problem; the exit
status is 0 only when there is no problem.
"""
import struct
import sys

SECTOR = 2048


class Image:
    def __init__(self, path):
        self.f = open(path, 'rb')
        self.problems = []

    def sector(self, lba, count=1):
        self.f.seek(lba * SECTOR)
        data = self.f.read(count * SECTOR)
        if len(data) != count * SECTOR:
            self.problem('sector %d lies beyond the image' % lba)
            data = data.ljust(count * SECTOR, b'\0')
        return data

    def problem(self, text):
        self.problems.append(text)


def both32(b, at, img, what):
    le = struct.unpack_from('<I', b, at)[0]
    be = struct.unpack_from('>I', b, at + 4)[0]
    if le != be:
        img.problem('%s: little-endian %d != big-endian %d' % (what, le, be))
    return le


def both16(b, at, img, what):
    le = struct.unpack_from('<H', b, at)[0]
    be = struct.unpack_from('>H', b, at + 2)[0]
    if le != be:
        img.problem('%s: little-endian %d != big-endian %d' % (what, le, be))
    return le


def id_key(ident, joliet):
    """Sort key of ECMA-119 9.3: name, extension (blank padded), version descending."""
    text = ident.decode('utf-16-be', 'surrogatepass') if joliet else ident.decode('latin-1')
    version = 0
    if ';' in text:
        text, v = text.split(';', 1)
        version = int(v) if v.isdigit() else 0
    if '.' in text:
        name, ext = text.rsplit('.', 1)
    else:
        name, ext = text, ''
    return (name, ext, -version)


def padded_less(a, b):
    """Compare two keys with blank padding of the name and extension parts."""
    for pa, pb in ((a[0], b[0]), (a[1], b[1])):
        n = max(len(pa), len(pb))
        pa, pb = pa.ljust(n), pb.ljust(n)
        if pa != pb:
            return -1 if pa < pb else 1
    return (a[2] > b[2]) - (a[2] < b[2])


def read_directory(img, extent, size, what):
    """The records of one directory as (identifier, fields, record bytes, lba, offset)."""
    records = []
    sectors = (size + SECTOR - 1) // SECTOR
    data = img.sector(extent, sectors)
    for s in range(sectors):
        off = 0
        while off < SECTOR:
            pos = s * SECTOR + off
            length = data[pos]
            if length == 0:
                break
            rec = data[pos:pos + length]
            where = '%s record at sector %d offset %d' % (what, extent + s, off)
            if off + length > SECTOR:
                img.problem(where + ' crosses a sector boundary')
                break
            if length % 2:
                img.problem(where + ' has odd length %d' % length)
            if length < 34 or 33 + rec[32] > length:
                img.problem(where + ' is too short for its identifier')
                break
            fields = {
                'extent': both32(rec, 2, img, where + ' extent'),
                'size': both32(rec, 10, img, where + ' data length'),
                'flags': rec[25],
            }
            both16(rec, 28, img, where + ' volume sequence number')
            ident = rec[33:33 + rec[32]]
            su_start = 33 + rec[32] + (1 if rec[32] % 2 == 0 else 0)
            fields['su'] = rec[su_start:length]
            records.append((ident, fields, extent + s, off))
            off += length
    return records


def read_path_table(img, lba, size, big_endian):
    data = img.sector(lba, (size + SECTOR - 1) // SECTOR)[:size]
    fmt = '>IH' if big_endian else '<IH'
    out, at = [], 0
    while at < size:
        n = data[at]
        if n == 0 or at + 8 + n > size:
            img.problem('path table at %d: bad record at byte %d' % (lba, at))
            break
        extent, parent = struct.unpack_from(fmt, data, at + 2)
        out.append((data[at + 8:at + 8 + n], extent, parent))
        at += 8 + n + (n % 2)
    return out


def walk_susp(img, area, volume, what, state, depth=0):
    """Walks SUSP entries of a system use area and its continuations."""
    at = 0
    while at + 4 <= len(area):
        sig, length = area[at:at + 2], area[at + 2]
        if length < 4 or at + length > len(area):
            if sig != b'\0\0':
                img.problem('%s: SUSP entry %r with bad length %d' % (what, sig, length))
            return
        if sig == b'ER':
            state['er'] = True
        if sig == b'CE':
            block = both32(area, at + 4, img, what + ' CE block')
            offset = both32(area, at + 12, img, what + ' CE offset')
            size = both32(area, at + 20, img, what + ' CE length')
            if block >= volume or offset + size > SECTOR:
                img.problem('%s: CE points outside the volume (%d, %d, %d)' % (what, block, offset, size))
            elif depth < 16:
                cont = img.sector(block)[offset:offset + size]
                walk_susp(img, cont, volume, what + ' continuation', state, depth + 1)
        at += length


def check_tree(img, descriptor, joliet):
    name = 'Joliet' if joliet else 'ISO 9660'
    volume = both32(descriptor, 80, img, name + ' volume space size')
    pt_size = both32(descriptor, 132, img, name + ' path table size')
    pt_l = struct.unpack_from('<I', descriptor, 140)[0]
    pt_m = struct.unpack_from('>I', descriptor, 148)[0]
    root = descriptor[156:190]
    root_extent = both32(root, 2, img, name + ' root extent')
    root_size = both32(root, 10, img, name + ' root length')

    table_l = read_path_table(img, pt_l, pt_size, False)
    table_m = read_path_table(img, pt_m, pt_size, True)
    if table_l != table_m:
        img.problem(name + ': type-L and type-M path tables differ')

    # Walk the directories breadth first, numbering them as the path table must.
    expected = []          # (identifier, extent, parent number)
    levels = []            # level of each directory
    queue = [(b'\0', root_extent, root_size, 1, 1)]
    uses_susp = False
    while queue:
        ident, extent, size, parent, level = queue.pop(0)
        number = len(expected) + 1
        expected.append((ident, extent, parent))
        levels.append(level)
        what = '%s directory %r' % (name, ident)
        records = read_directory(img, extent, size, what)
        if len(records) < 2:
            img.problem(what + ': no "." and ".." records')
            continue
        if records[0][0] != b'\0' or records[1][0] != b'\1':
            img.problem(what + ': "." and ".." are not the first records')
        if records[0][1]['extent'] != extent:
            img.problem(what + ': "." does not point at its own extent')
        if number == 1 and not joliet:
            su = records[0][1]['su']
            if su[:2] == b'SP':
                uses_susp = True
                state = {'er': False}
                walk_susp(img, su, volume, 'root "."', state)
                if not state['er']:
                    img.problem('root "." record: SP present but no ER entry reachable')
            elif b'PX' in su or b'NM' in su:
                img.problem('root "." record: Rock Ridge entries without an SP entry first')
        keys = []
        previous_ident = None
        for ident2, fields, lba, off in records[2:]:
            if uses_susp:
                walk_susp(img, fields['su'], volume, '%s entry %r' % (what, ident2), {'er': False})
            if fields['extent'] + (fields['size'] + SECTOR - 1) // SECTOR > volume and fields['size']:
                img.problem('%s entry %r: extent beyond the volume' % (what, ident2))
            if ident2 == previous_ident:
                continue  # further extents of a multi-extent file
            previous_ident = ident2
            keys.append(id_key(ident2, joliet))
            if fields['flags'] & 0x02:
                queue.append((ident2, fields['extent'], fields['size'], number, level + 1))
        for a, b in zip(keys, keys[1:]):
            if padded_less(a, b) > 0:
                img.problem('%s: records out of identifier order (%r before %r)' % (what, a, b))
        if number > 65535:
            img.problem(name + ': more than 65535 directories')
            break

    # Path table order: level, then parent number, then identifier.
    if [(i, e, p) for i, e, p in table_l] != expected:
        img.problem(name + ': path table does not match the directory tree in path-table order')
    for (ia, _, pa), (ib, _, pb), la, lb in zip(table_l, table_l[1:], levels, levels[1:]):
        if (la, pa) > (lb, pb):
            img.problem(name + ': path table not ordered by level and parent')
        elif (la, pa) == (lb, pb) and padded_less(id_key(ia, joliet), id_key(ib, joliet)) > 0:
            img.problem(name + ': path table not ordered by identifier')


def main():
    img = Image(sys.argv[1])
    lba = 16
    primary = joliet = None
    while lba < 64:
        d = img.sector(lba)
        if d[1:6] != b'CD001':
            img.problem('sector %d is not a volume descriptor' % lba)
            break
        if d[0] == 1:
            primary = d
        elif d[0] == 2 and d[88:91] in (b'%/@', b'%/C', b'%/E'):
            joliet = d
        elif d[0] == 255:
            break
        lba += 1
    if primary is None:
        img.problem('no primary volume descriptor')
    else:
        check_tree(img, primary, False)
    if joliet is not None:
        check_tree(img, joliet, True)
    for p in img.problems:
        print(p)
    if not img.problems:
        print('OK')
    return 1 if img.problems else 0


if __name__ == '__main__':
    sys.exit(main())
