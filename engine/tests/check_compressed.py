#!/usr/bin/env python3
"""Checks a compressed file stream against its source, from the on-disc format:
chunks of zlib streams, one per 8192 bytes of source; an index of 16-byte
entries {offset, size} (little-endian 64-bit); a 16-byte trailer {source size
64-bit, index and trailer length 32-bit, "QlnC"}.

usage: check_compressed.py STREAM SOURCE    (exit 0 and "ok" when they agree)"""
import struct
import sys
import zlib


def check(stream, source):
    if len(stream) < 16:
        return "stream shorter than its trailer"
    size, index_length, magic = struct.unpack("<QI4s", stream[-16:])
    if magic != b"QlnC":
        return "no QlnC trailer"
    if size != len(source):
        return "trailer size %d, source %d" % (size, len(source))
    if index_length % 16 or index_length < 16 or index_length > len(stream):
        return "bad index length %d" % index_length
    count = index_length // 16 - 1
    if count != (len(source) + 8191) // 8192:
        return "%d chunks for %d bytes" % (count, len(source))
    index_start = len(stream) - index_length
    restored = b""
    expected_offset = 0
    for i in range(count):
        offset, length = struct.unpack_from("<QQ", stream, index_start + 16 * i)
        if offset != expected_offset:
            return "chunk %d at %d, expected %d" % (i, offset, expected_offset)
        chunk = zlib.decompress(stream[offset:offset + length])  # checks the Adler-32
        if len(chunk) != min(8192, len(source) - 8192 * i):
            return "chunk %d holds %d bytes" % (i, len(chunk))
        restored += chunk
        expected_offset = offset + length
    if expected_offset != index_start:
        return "index at %d, chunks end at %d" % (index_start, expected_offset)
    if restored != source:
        return "restored data differ from the source"
    return None


def main():
    with open(sys.argv[1], "rb") as f:
        stream = f.read()
    with open(sys.argv[2], "rb") as f:
        source = f.read()
    problem = check(stream, source)
    print(problem or "ok")
    return 1 if problem else 0


sys.exit(main())
