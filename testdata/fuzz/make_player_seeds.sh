#!/usr/bin/env bash
# Makes the seed inputs of fuzz_player_calls in testdata/fuzz/fuzz_player_calls/:
#   testdata/fuzz/make_player_seeds.sh
# The wrapper matrix of the player's tests (testing/support/AudioWrappers.h)
# in small: a tenth of a second at 8 kHz of each format (MP3, FLAC, Ogg
# Vorbis, Ogg FLAC, WAVE, RF64, AIFF), and each wrapper once, around the
# formats in turn from WAVE on: an ID3v2 tag before, two, an APEv2 tag before and
# behind, an ID3v1 tag behind, junk before and behind, zeros behind, the
# next format joined behind; a chain of Ogg Vorbis, Ogg FLAC and Ogg
# Vorbis joined; and Ogg Opus, alone, two links joined, and with an Ogg
# Vorbis link behind; and Ogg Opus of 4 channels, channel mapping family
# 255 (libopus's multistream decoder's), alone, with a header that names
# 255 streams, which no packet holds, and with a packet whose first
# stream's length runs past it (the first of the first audio page), which
# the decoder refuses.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
out="$here/fuzz_player_calls"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$out"
rm -f "$out"/*

sox -R -n -r 8000 -c 2 -b 16 "$work/in.wav" synth 0.1 sine 300-3000 pinknoise vol 0.5
lame --quiet -b 32 "$work/in.wav" "$work/mp3"
flac -s --no-padding -5 -o "$work/flac" "$work/in.wav"
oggenc -Q -s 1 -q 0 -o "$work/vorbis" "$work/in.wav"
flac -s --no-padding --ogg -5 -o "$work/oggflac" "$work/in.wav"
sox "$work/in.wav" -t wav "$work/wave"
ffmpeg -nostdin -v error -y -i "$work/in.wav" -c:a pcm_s16le -rf64 always -f wav "$work/rf64"
sox "$work/in.wav" -t aiff "$work/aiff"
opusenc --quiet --padding 0 --bitrate 12 --serial 9 "$work/in.wav" "$work/opus"
opusenc --quiet --padding 0 --bitrate 16 --serial 10 "$work/in.wav" "$work/opus2"
ffmpeg -nostdin -v error -y -i "$work/in.wav" -ac 4 -c:a libopus -mapping_family 255 -b:a 24k -fflags +bitexact \
  -f ogg "$work/opus255"

python3 - "$work" "$out" <<'PY'
import os, random, struct, sys
work, out = sys.argv[1], sys.argv[2]
formats = ['mp3', 'flac', 'vorbis', 'oggflac', 'wave', 'rf64', 'aiff']
audio = {name: open(f'{work}/{name}', 'rb').read() for name in formats}
def id3v2(title):
    text = b'\0' + title.encode()
    body = b'TIT2' + struct.pack('>I', len(text)) + b'\0\0' + text + b'\0' * 64
    n = len(body)
    return b'ID3\x03\0\0' + bytes([n >> 21 & 0x7F, n >> 14 & 0x7F, n >> 7 & 0x7F, n & 0x7F]) + body
def ape():
    item = struct.pack('<II', 7, 0) + b'Title\0' + b'A title'
    part = lambda flags: b'APETAGEX' + struct.pack('<IIII', 2000, len(item) + 32, 1, flags) + b'\0' * 8
    return part(0xA0000000) + item + part(0x80000000)
random.seed(72)
junk = bytes(random.getrandbits(8) for _ in range(700))
wrappers = {
    'id3v2': lambda a, n: id3v2('A title') + a,
    'two-id3v2': lambda a, n: id3v2('First') + id3v2('Second') + a,
    'ape-before': lambda a, n: ape() + a,
    'ape-behind': lambda a, n: a + ape(),
    'id3v1': lambda a, n: a + b'TAG' + b'A title'.ljust(125, b'\0'),
    'junk-before': lambda a, n: junk + a,
    'junk-behind': lambda a, n: a + junk,
    'zeros-behind': lambda a, n: a + bytes(2048),
    'joined': lambda a, n: a + n,
}
for name in formats:
    open(f'{out}/{name}', 'wb').write(audio[name])
for i, (wrapper, wrap) in enumerate(wrappers.items()):
    name = formats[(i + 4) % len(formats)]
    following = formats[(i + 5) % len(formats)]
    open(f'{out}/{name}.{wrapper}', 'wb').write(wrap(audio[name], audio[following]))
open(f'{out}/vorbis-oggflac-vorbis', 'wb').write(audio['vorbis'] + audio['oggflac'] + audio['vorbis'])
opus = [open(f'{work}/{name}', 'rb').read() for name in ('opus', 'opus2')]
open(f'{out}/opus', 'wb').write(opus[0])
open(f'{out}/opus-opus', 'wb').write(opus[0] + opus[1])
open(f'{out}/opus-vorbis', 'wb').write(opus[0] + audio['vorbis'])
sys.path.insert(0, os.path.dirname(out))
from ogg_pages import packets, page, pages
laid = pages(open(f'{work}/opus255', 'rb').read())
open(f'{out}/opus-255', 'wb').write(b''.join(page(*p) for p in laid))
header, lacing, body = laid[0]
open(f'{out}/opus-255.streams-beyond-packets', 'wb').write(
    page(header, lacing, body[:19] + bytes([255]) + body[20:]) + b''.join(page(*p) for p in laid[1:]))
header, lacing, body = laid[2]
first = packets(lacing, body)[0]
assert first[0] & 3 == 0 and first[1] < 252
laid[2] = (header, lacing, bytes([first[0], 251]) + body[2:])
open(f'{out}/opus-255.lying-length', 'wb').write(b''.join(page(*p) for p in laid))
PY
ls -l "$out"
