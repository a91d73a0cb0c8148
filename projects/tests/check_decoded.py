#!/usr/bin/env python3
"""Decodes the files read back from a compressed and/or encrypted ISO 9660
session and compares each with its source file.

Encrypted data: Blowfish in 64-bit cipher feedback, every 2048-byte piece
on its own from an all-zero initialisation vector; decrypted with OpenSSL
(bf-cfb, legacy provider), so the check does not rest on the library's own
cipher. The key is the password's bytes; give a 16-byte password, OpenSSL's
Blowfish key length.

Compressed data: one zlib stream per 8192 bytes of source, an index of
16-byte entries {offset, size} (little-endian 64-bit) and a 16-byte trailer
{source size 64-bit, index and trailer length 32-bit, "QlnC"}; with
encryption as well, everything before the trailer is encrypted as one stream.

usage: check_decoded.py MODE PASSWORD EXTRACTED SOURCE
  MODE c, e or ce; EXTRACTED and SOURCE are folders compared file by file.
Prints "ok" and exits 0 when every file decodes to its source."""
import os
import struct
import subprocess
import sys
import zlib

PIECE = 2048
CHUNK = 8192


def decrypt(data, key):
    out = b""
    for start in range(0, len(data), PIECE):
        piece = subprocess.run(
            ["openssl", "enc", "-d", "-bf-cfb", "-provider", "legacy", "-provider", "default",
             "-K", key.hex(), "-iv", "00" * 8, "-nopad"],
            input=data[start:start + PIECE], capture_output=True, check=True).stdout
        out += piece
    return out


def decompress(stream):
    if len(stream) < 16:
        raise ValueError("stream shorter than its trailer")
    size, index_length, magic = struct.unpack("<QI4s", stream[-16:])
    if magic != b"QlnC":
        raise ValueError("no QlnC trailer")
    count = index_length // 16 - 1
    if index_length % 16 or count != (size + CHUNK - 1) // CHUNK:
        raise ValueError("index of %d bytes for %d bytes" % (index_length, size))
    index_start = len(stream) - index_length
    restored = b""
    for i in range(count):
        offset, length = struct.unpack_from("<QQ", stream, index_start + 16 * i)
        restored += zlib.decompress(stream[offset:offset + length])
    if len(restored) != size:
        raise ValueError("restored %d bytes of %d" % (len(restored), size))
    return restored


def decode(data, mode, key):
    if mode == "e":
        return decrypt(data, key)
    if mode == "c":
        return decompress(data)
    return decompress(decrypt(data[:-16], key) + data[-16:])


def main():
    mode, password, extracted, source = sys.argv[1:5]
    key = password.encode("utf-8")
    problems = []
    checked = 0
    for folder, _, names in os.walk(source):
        for name in names:
            relative = os.path.relpath(os.path.join(folder, name), source)
            with open(os.path.join(source, relative), "rb") as f:
                original = f.read()
            try:
                with open(os.path.join(extracted, relative), "rb") as f:
                    data = f.read()
                if decode(data, mode, key) != original:
                    problems.append(relative + ": decoded data differ")
            except (OSError, ValueError, zlib.error, subprocess.CalledProcessError) as e:
                problems.append("%s: %s" % (relative, e))
            checked += 1
    for problem in problems:
        print(problem)
    if checked == 0:
        print("no files")
        return 1
    if not problems:
        print("ok")
    return 1 if problems else 0


sys.exit(main())
