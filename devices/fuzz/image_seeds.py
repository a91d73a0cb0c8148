#!/usr/bin/env python3
"""Writes the seed corpora of the image-file drive's fuzz harnesses into
testdata/fuzz/, taken from the fixtures of testing/devices/image_fixtures.py:

    python3 devices/fuzz/image_seeds.py

Images are cut to their descriptors and first sectors so the seeds stay small.
"""
import os
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
FIXTURES = os.path.join(ROOT, "testing", "devices", "image_fixtures.py")
OUT = os.path.join(ROOT, "testdata", "fuzz")
EXTENSIONS = ["iso", "nrg", "cdi", "gi", "pdi", "mdf", "img", "dmg", "bin", "b5i", "b6i"]
KEEP = 40 * 1024


def fixture(work, form):
    out = os.path.join(work, form)
    subprocess.run([sys.executable, FIXTURES, form, out], check=True)
    return out


def read(path):
    with open(path, "rb") as f:
        return f.read()


def seed(harness, name, data):
    folder = os.path.join(OUT, harness)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def trailing_descriptor(data, keep_front):
    """The front of an image and everything after its sector data."""
    return data[:keep_front], data


def main():
    with tempfile.TemporaryDirectory() as work:
        for form in ("nrg-dao", "nrg-tao", "nrg-v1", "nrg-multi"):
            data = read(os.path.join(fixture(work, form), "disc.nrg"))
            # Keep the chunk chain and footer; the sector data shrink to 2 sectors.
            if data[-12:-8] == b"NER5":
                start = int.from_bytes(data[-8:], "big")
                footer = b"NER5" + (2 * 2352).to_bytes(8, "big")
                seed("fuzz_nrg_reader", form, data[:2 * 2352] + data[start:-12] + footer)
                if form == "nrg-dao":
                    # Chunks the reader does not use, stepped over by their lengths.
                    unknown = b"MTYP" + (4).to_bytes(4, "big") + bytes(4)
                    unknown += b"JUNK" + (8192).to_bytes(4, "big") + bytes(8192)
                    seed("fuzz_nrg_reader", "nrg-dao-unknown-chunks",
                         data[:2 * 2352] + unknown + data[start:-12] + footer)
            else:
                start = int.from_bytes(data[-4:], "big")
                footer = b"NERO" + (2 * 2352).to_bytes(4, "big")
                seed("fuzz_nrg_reader", form, data[:2 * 2352] + data[start:-8] + footer)
        data = read(os.path.join(fixture(work, "cdi"), "disc.cdi"))
        length = int.from_bytes(data[-4:], "little")
        seed("fuzz_cdi_reader", "cdi", data[:2 * 2352] + data[-length:])
        seed("fuzz_mds_parser", "mds", read(os.path.join(fixture(work, "mds"), "disc.mds")))
        seed("fuzz_mds_parser", "mds-dvd", read(os.path.join(fixture(work, "mds-dvd"), "disc.mds")))
        ccd = read(os.path.join(fixture(work, "ccd"), "disc.ccd"))
        seed("fuzz_ccd_parser", "two-sessions.ccd", ccd)
        cue = read(os.path.join(fixture(work, "bincue"), "disc.cue"))
        seed("fuzz_cue_parser", "indexes.cue", cue)
        for form, ext in (("gi", "gi"), ("pdi", "pdi"), ("pdi-2048", "pdi"), ("b5i", "b5i"), ("b6i-2048", "b6i"),
                          ("dmg", "dmg")):
            image = read(os.path.join(fixture(work, form), "disc." + ext))[:KEEP]
            seed("fuzz_image_drive", form, bytes([EXTENSIONS.index(ext)]) + image)
        for form, ext, side in (("ccd", "img", "ccd"), ("bincue", "bin", "cue"), ("mds", "mdf", "mds")):
            folder = fixture(work, form)
            text = read(os.path.join(folder, "disc." + side))
            image = read(os.path.join(folder, "disc." + ext))[:4 * 2352]
            seed("fuzz_image_drive", form, bytes([EXTENSIONS.index(ext)]) + len(text).to_bytes(2, "big") + text + image)


if __name__ == "__main__":
    main()
