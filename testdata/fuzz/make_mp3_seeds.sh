#!/usr/bin/env bash
# Makes the seed inputs of fuzz_mp3_walk in testdata/fuzz/fuzz_mp3_walk/:
#   testdata/fuzz/make_mp3_seeds.sh
# Short tones (a fifth of a second or so) that ffmpeg and lame encode:
# CBR, VBR and ABR, mono and joint stereo, MPEG-1, 2 and 2.5, Layer II, free
# format; and the shapes users' files come in: files of several rates
# joined (also changing back, and a stretch of four frames), tagged twice
# (a large picture, a tag whose picture holds frames), a gap of zeros
# between the tag and the audio, APE and ID3v1 tags, zeros or random bytes
# behind the audio, and a download cut inside a frame.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
out="$here/fuzz_mp3_walk"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$out"
rm -f "$out"/*.mp3

tone() {  # file, rate, seconds, ffmpeg encoder options...
  local file=$1 rate=$2 seconds=$3
  shift 3
  ffmpeg -nostdin -v error -y -f lavfi -i "sine=frequency=440:sample_rate=$rate:duration=$seconds" \
    -f lavfi -i "sine=frequency=660:sample_rate=$rate:duration=$seconds" -filter_complex amerge=inputs=2 \
    -ac 2 -fflags +bitexact -flags:a +bitexact "$@" "$file"
}
wave() {  # file, rate, seconds
  tone "$1" "$2" "$3" -c:a pcm_s16le
}

tone "$work/cbr44.mp3" 44100 0.2 -c:a libmp3lame -b:a 128k
tone "$work/cbr48.mp3" 48000 0.2 -c:a libmp3lame -b:a 128k
tone "$work/cbr22.mp3" 22050 0.2 -c:a libmp3lame -b:a 64k
tone "$work/mono32.mp3" 32000 0.2 -c:a libmp3lame -ac 1 -b:a 48k
tone "$work/layer2.mp3" 48000 0.2 -c:a mp2 -b:a 192k -f mp2
wave "$work/t44.wav" 44100 0.2
wave "$work/t22.wav" 22050 0.2
wave "$work/t8.wav" 8000 0.3
lame --quiet -V 2 "$work/t44.wav" "$work/vbr44.mp3"
lame --quiet --abr 96 -m m "$work/t22.wav" "$work/abr22mono.mp3"
lame --quiet -b 8 "$work/t8.wav" "$work/mpeg25.mp3"
lame --quiet --freeformat -b 320 "$work/t44.wav" "$work/free44.mp3"
lame --quiet --freeformat -b 40 "$work/t22.wav" "$work/free22.mp3"

for name in cbr44 cbr22 mono32 layer2 vbr44 abr22mono mpeg25 free44 free22; do
  cp "$work/$name.mp3" "$out/$name.mp3"
done

python3 - "$work" "$out" <<'PY'
import random, struct, sys
work, out = sys.argv[1], sys.argv[2]
def read(name):
    return open(f'{work}/{name}.mp3', 'rb').read()
def write(name, data):
    open(f'{out}/{name}.mp3', 'wb').write(data)
def syncsafe(n):
    return bytes([(n >> 21) & 0x7F, (n >> 14) & 0x7F, (n >> 7) & 0x7F, n & 0x7F])
def id3(frames):
    body = b''.join(fid.encode() + struct.pack('>I', len(d)) + b'\0\0' + d for fid, d in frames)
    return b'ID3\x03\x00\x00' + syncsafe(len(body)) + body
def title(text):
    return ('TIT2', b'\x00' + text.encode())
def picture(data):
    return ('APIC', b'\x00image/jpeg\x00\x03\x00' + data)
def ape():
    item = struct.pack('<II', 5, 0) + b'Title\x00' + b'tone!'
    footer = lambda flags: b'APETAGEX' + struct.pack('<IIII', 2000, len(item) + 32, 1, flags) + b'\0' * 8
    return footer(0xA0000000) + item + footer(0x80000000)
def untagged(data):
    if data[:3] == b'ID3':
        size = (data[6] & 0x7F) << 21 | (data[7] & 0x7F) << 14 | (data[8] & 0x7F) << 7 | data[9] & 0x7F
        return data[10 + size:]
    return data
def frames(data, first, count):
    # MPEG-1 Layer III frames of set bitrates, from the first behind the Info frame.
    kbps = [0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320]
    rates = [44100, 48000, 32000]
    data, at, found = untagged(data), 0, []
    while at + 4 <= len(data) and data[at] == 0xFF:
        size = 144000 * kbps[data[at + 2] >> 4] // rates[(data[at + 2] >> 2) & 3] + ((data[at + 2] >> 1) & 1)
        found.append(data[at:at + size])
        at += size
    return b''.join(found[first:first + count])
random.seed(65)
noise = lambda n: bytes(random.getrandbits(8) for _ in range(n))
cbr44, cbr48, cbr22 = read('cbr44'), read('cbr48'), read('cbr22')
write('joined-48-44', cbr48 + cbr44)
write('joined-22-44', cbr22 + cbr44)
write('rates-back-44-48-44', cbr44 + cbr48 + cbr44)
write('four-frames-48-between', cbr44 + frames(cbr48, 1, 4) + frames(cbr44, 1, 8))
write('tagged-twice', id3([title('first')]) + id3([picture(noise(6000))]) + untagged(cbr44))
write('tag-holding-frames', id3([title('first')]) + id3([picture(frames(cbr48, 1, 3))]) + untagged(cbr44))
write('gap-behind-tag', id3([title('first')]) + b'\0' * 2048 + untagged(cbr44))
write('ape-id3v1', cbr44 + ape() + b'TAG' + b'title'.ljust(125, b'\0'))
write('ape-before', ape() + untagged(cbr44))
# An APE tag whose header's size lies (past the end, into the frames), and
# an ID3v2 tag whose size bytes are not 7-bit.
lying = lambda tag, size: tag[:12] + struct.pack('<I', size) + tag[16:]
write('ape-size-past-the-end', lying(ape(), 1 << 20) + untagged(cbr44))
write('ape-size-into-the-frames', lying(ape(), 600) + untagged(cbr44))
unsafe = bytearray(id3([title('first')]))
unsafe[9] |= 0x80
write('tag-size-not-7-bit', bytes(unsafe) + untagged(cbr44))
write('zeros-behind', cbr44 + b'\0' * 4096)
write('junk-behind', cbr44 + noise(4096))
write('cut-in-a-frame', cbr44[:len(cbr44) * 2 // 3 + 7])
PY
ls -l "$out"
