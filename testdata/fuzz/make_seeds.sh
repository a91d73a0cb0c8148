#!/usr/bin/env bash
# Makes the seed inputs of the fuzz harnesses in testdata/fuzz/<harness>/:
#   testdata/fuzz/make_seeds.sh [record_drive_replies]
# The argument is the recorder tool built with the tests (default
# build/asan/devices/record_drive_replies: scripts/build asan record_drive_replies).
#
# fuzz_iso_import      images written by xorriso and genisoimage (Rock Ridge,
#                      Joliet, -joliet-long, floppy and no-emulation boot,
#                      a multi-extent file, deep and relocated trees, -udf, a
#                      second session at its own start) and the hostile shapes
#                      of filesystems/tests/hostile_iso.py, each turned into
#                      its structure sectors by iso_to_seed.py
# fuzz_drive_replies,  the emulated recorder's replies for every medium, its
# fuzz_media_queries   CD-Text packs and its sense data (record_drive_replies)
# fuzz_cdtext_decoder,
# fuzz_sense_format
# fuzz_sense_format    descriptor-format sense with every descriptor type
#                      (SPC-4 4.5.2), written below
# fuzz_options_file,   options files and language files, written below
# fuzz_xml, fuzz_config,
# fuzz_utf8            text in many scripts, and byte sequences that are not UTF-8
# fuzz_mpeg_analysis   the first packs of Video CD and Super Video CD streams
#                      written by ffmpeg (PAL, NTSC), and packs picked from
#                      through a stream (presentation times for entry points)
# fuzz_flac_decode,    short FLAC, Ogg FLAC, Ogg Vorbis, Ogg Opus, WAVE, RF64 and
# fuzz_ogg_decode,     AIFF files of flac, oggenc, opusenc, sox and ffmpeg,
# fuzz_opus_decode,    joined, tagged, with zeros or junk behind, cut short,
#                      Ogg Opus of channel mapping families 255 and 2 (of
#                      255 also with a sub-packet length that lies, and
#                      with a comment header over three pages),
# fuzz_wave_decode     a data size of 0, behind an ID3v2 tag, a LIST chunk's
#                      size lost, MPEG audio in a WAVE file, Ogg pages cut
#                      out
# fuzz_opus_framing    packets of the Ogg Opus seeds (family 255 and stereo),
#                      also with a sub-packet length or TOC byte that lies
# The seeds that were in the tree before (two_elements.bin, block.bin,
# lang.ini, sample.xml, options.xml, attributes.xml) are kept as they are.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
recorder=${1:-$root/build/asan/devices/record_drive_replies}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export TZ=UTC SOURCE_DATE_EPOCH=1323785716

# --- fuzz_iso_import -------------------------------------------------------
iso="$here/fuzz_iso_import"
rm -f "$iso"/*.bin
src="$work/src"
mkdir -p "$src/sub/deeper" "$src/long"
printf 'hello\n' > "$src/a.txt"
printf 'x' > "$src/sub/b.txt"
printf 'y' > "$src/sub/deeper/c.txt"
dd if=/dev/zero of="$src/boot.img" bs=2048 count=2 2>/dev/null
touch "$src/long/$(printf 'n%.0s' $(seq 1 120)).txt" "$src/long/$(printf 'r%.0s' $(seq 1 230))"
ln -s sub/b.txt "$src/link"
find "$src" -exec touch -h -d @1323785716 {} +
seedof() {  # seed name, image [session start]
  python3 "$here/iso_to_seed.py" "$2" "$iso/$1.bin" "${3:-0}"
}
xorriso -as mkisofs -quiet -R -J -b boot.img -no-emul-boot -boot-load-size 4 -o "$work/x1.iso" "$src"
seedof xorriso_rr_joliet_boot "$work/x1.iso"
genisoimage -quiet -input-charset utf-8 -R -J -o "$work/g1.iso" "$src"
seedof genisoimage_rr_joliet "$work/g1.iso"
xorriso -as mkisofs -quiet -J -joliet-long -o "$work/x2.iso" "$src"
seedof xorriso_joliet_long "$work/x2.iso"
dd if=/dev/zero of="$src/floppy.img" bs=1024 count=1440 2>/dev/null
genisoimage -quiet -input-charset utf-8 -R -b floppy.img -c boot.cat -o "$work/g2.iso" "$src"
seedof genisoimage_floppy_boot "$work/g2.iso"
rm "$src/floppy.img"
genisoimage -quiet -input-charset utf-8 -R -J -udf -o "$work/g3.iso" "$src"
seedof genisoimage_udf "$work/g3.iso"
genisoimage -quiet -input-charset iso8859-1 -iso-level 4 -J -o "$work/g4.iso" "$src"
seedof genisoimage_level4_joliet "$work/g4.iso"
# A file above 4 GiB: two extents (only the image's head is needed).
mkdir -p "$work/big"
truncate -s 4500000000 "$work/big/huge.bin"
printf 'after' > "$work/big/after.txt"
xorriso -as mkisofs -quiet -iso-level 3 -R -J -o - "$work/big" 2>/dev/null | head -c 4194304 > "$work/x3.iso" || true
seedof xorriso_multi_extent "$work/x3.iso"
# Twelve levels: genisoimage relocates below level 8 (CL, PL, RE), xorriso not.
deep="$work/deep"
path="$deep"
for i in $(seq 1 12); do path="$path/d$i"; done
mkdir -p "$path"
printf 'bottom' > "$path/bottom.txt"
genisoimage -quiet -input-charset utf-8 -R -J -o "$work/g5.iso" "$deep"
seedof genisoimage_relocated "$work/g5.iso"
xorriso -as mkisofs -quiet -R -J -o "$work/x4.iso" "$deep"
seedof xorriso_deep "$work/x4.iso"
# A second session after the first (mkisofs -C and -M), read at its start.
mkdir -p "$work/two"
printf 'second' > "$work/two/added.txt"
start=$(( $(stat -c %s "$work/g1.iso") / 2048 ))
genisoimage -quiet -input-charset utf-8 -R -J -C "0,$start" -M "$work/g1.iso" -o "$work/g6.iso" "$work/two"
cat "$work/g1.iso" "$work/g6.iso" > "$work/ms.iso"
seedof genisoimage_second_session "$work/ms.iso" "$start"
for shape in ce-chains long-dir three-sectors; do
  python3 "$root/filesystems/tests/hostile_iso.py" "$shape" "$work/$shape.iso"
  seedof "hostile_$shape" "$work/$shape.iso"
done

# --- recorded drive replies ------------------------------------------------
rm -f "$here"/fuzz_drive_replies/*.bin "$here"/fuzz_media_queries/*.bin "$here"/fuzz_sense_format/*.bin
rm -f "$here/fuzz_cdtext_decoder/recorded_three_elements.bin" "$here"/fuzz_cdtext_decoder/{broken_crc_first,reversed,block_one}.bin
"$recorder" "$here"
# The recorded packs after copies with broken CRCs, in reverse order, and
# moved to block 1 (which the decoder leaves alone).
python3 - "$here/fuzz_cdtext_decoder" <<'EOF'
import sys
folder = sys.argv[1]
data = open(folder + "/recorded_three_elements.bin", "rb").read()
packs = [data[i:i + 18] for i in range(1, len(data) - 17, 18)]
broken = [p[:16] + bytes([p[16] ^ 0xFF, p[17]]) for p in packs]
variants = {
    "broken_crc_first": b"".join(b + p for b, p in zip(broken, packs)),
    "reversed": b"".join(reversed(packs)),
    "block_one": b"".join(p[:3] + bytes([p[3] | 0x10]) + p[4:] for p in packs),
}
for name, body in variants.items():
    open("%s/%s.bin" % (folder, name), "wb").write(b"\0" + body)
EOF

# --- sense in descriptor format (SPC-4 4.5.2) ------------------------------
sense="$here/fuzz_sense_format"
# NOT READY, FORMAT IN PROGRESS: progress in a sense-key specific descriptor.
printf '\x72\x02\x04\x04\x00\x00\x00\x08\x02\x06\x00\x00\x80\x40\x00\x00' > "$sense/progress-sks-descriptor.bin"
# The same progress in a progress indication descriptor, after the stream
# commands descriptor (ILI) and an information descriptor beyond 32 bits.
printf '\x72\x02\x04\x04\x00\x00\x00\x1c\x04\x02\x00\x20\x00\x0a\x80\x00\x00\x00\x00\x01\x00\x00\x00\x10\x0a\x06\x02\x04\x04\x00\x40\x00' \
  > "$sense/progress-indication-descriptor.bin"
# MEDIUM ERROR, deferred: information, command-specific information and FRU.
printf '\x73\x03\x11\x00\x00\x00\x00\x18\x00\x0a\x80\x00\x00\x00\x00\x00\x00\x00\x12\x34\x01\x0a\x00\x00\x00\x00\x00\x00\xaa\xbb\xcc\xdd\x03\x02\x00\x07' \
  > "$sense/medium-error-deferred-descriptor.bin"

# --- options files ---------------------------------------------------------
options="$here/fuzz_options_file"
cat > "$options/saved.xml" <<'EOF'
<?xml version="1.0" encoding="UTF-8"?>
<QuillonProjectOptions>
  <VolumeLabel>Backup 2011-12-13</VolumeLabel>
  <WriteMethod>TAO</WriteMethod>
  <JolietFileSystem>1</JolietFileSystem>
  <Bootable>1</Bootable>
  <BootImage>/srv/boot/floppy.img</BootImage>
  <Finalize>0</Finalize>
  <TestBurn>1</TestBurn>
  <PerformOPC>0</PerformOPC>
  <VerifyAfterBurn>1</VerifyAfterBurn>
  <CacheSize>16777216</CacheSize>
  <UnderrunProtection>0</UnderrunProtection>
  <EjectAfterBurn>1</EjectAfterBurn>
  <AutoErase>0</AutoErase>
  <RockRidgeFileSystem>1</RockRidgeFileSystem>
  <NCopies>3</NCopies>
  <PadDataTracks>0</PadDataTracks>
</QuillonProjectOptions>
EOF
printf '<QuillonProjectOptions><WriteMethod>DAO96</WriteMethod><VolumeLabel>  Gr\xc3\xbc\xc3\x9fe &amp; more  </VolumeLabel><Extra a="1"><Nested/></Extra><CacheSize>-5</CacheSize></QuillonProjectOptions>' \
  > "$options/edited.xml"
printf '<?xml version="1.0"?>\r\n<QuillonProjectOptions>\r\n\t<WriteMethod>Unknown</WriteMethod>\r\n\t<NCopies>99999999999</NCopies>\r\n</QuillonProjectOptions>\r\n' \
  > "$options/crlf.xml"

# --- language and configuration files --------------------------------------
config="$here/fuzz_config"
printf '\xef\xbb\xbf; Quillon language file\r\n[Deutsch]\r\n1 = Vorgang nicht erlaubt\r\n2=Ung\xc3\xbcltiger Parameter # Kommentar\r\n25 = "Text mit \\"Anf\xc3\xbchrungszeichen\\""\r\n100\\#=Prozent \\# Zeichen\r\n\r\n[Fran\xc3\xa7ais]\r\n1=Op\xc3\xa9ration non autoris\xc3\xa9e\r\nleer=\r\n=ohne Schl\xc3\xbcssel\r\n' \
  > "$config/german.lng"
printf '[\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e]\n1=\xe6\x93\x8d\xe4\xbd\x9c\xe3\x81\xaf\xe8\xa8\xb1\xe5\x8f\xaf\xe3\x81\x95\xe3\x82\x8c\xe3\x81\xa6\xe3\x81\x84\xe3\x81\xbe\xe3\x81\x9b\xe3\x82\x93\n2\n  [  spaced  ]  \nkey = value = more\n' \
  > "$config/japanese.lng"

# --- XML -------------------------------------------------------------------
xml="$here/fuzz_xml"
{ printf '\x00'; cat "$options/saved.xml"; } > "$xml/saved_options.xml"
printf '\x01<?xml version="1.0"?>\n<Root Attr="&lt;&gt;&amp;&quot;&apos;" other = "x">\n  <Child/>\n  text &unknown; more\n  <child>  inner  </child>\n</Root>\n' \
  > "$xml/entities_upper.xml"
printf '\x02<a><b><c><d><e><f><g><h>deep</h></g></f></e></d></c></b></a>' > "$xml/nested_lower.xml"

# --- UTF-8 -----------------------------------------------------------------
utf8="$here/fuzz_utf8"
mkdir -p "$utf8"
printf 'Gr\xc3\xbc\xc3\x9fe \xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82 \xce\xb3\xce\xb5\xce\xb9\xce\xac \xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d \xe4\xbd\xa0\xe5\xa5\xbd \xf0\x9f\x98\x80\xf0\x9f\x92\xbf' \
  > "$utf8/scripts.txt"
# Overlong forms, surrogates in UTF-8, cut sequences, bytes above F4, and the
# bytes of a right-to-left override.
printf 'a\xc0\xafb\xe0\x80\xafc\xed\xa0\x80d\xed\xb2\x80e\xf0\x9f\x98f\xf5\x80\x80\x80g\xff\xfeh\xe2\x80\xaei\xc2' \
  > "$utf8/ill_formed.bin"
printf '\xef\xbb\xbfname with BOM.txt\x00after nul' > "$utf8/bom_and_nul.bin"

# --- MPEG program streams --------------------------------------------------
mpeg="$here/fuzz_mpeg_analysis"
mkdir -p "$mpeg"
rm -f "$mpeg"/*.mpg
mpegof() {  # name, picture size, frame rate, ffmpeg target...
  local name=$1 size=$2 rate=$3
  shift 3
  ffmpeg -v error -y -f lavfi -i "testsrc=size=$size:rate=$rate" -f lavfi -i sine=sample_rate=44100 -t 2 \
    -fflags +bitexact "$@" "$work/$name.mpg"
  # Six 2324-byte packs: the first four, then every 40th.
  python3 - "$work/$name.mpg" "$mpeg/$name.mpg" <<'PY'
import sys
data = open(sys.argv[1], 'rb').read()
packs = [data[k * 2324:(k + 1) * 2324] for k in range(len(data) // 2324)]
picked = packs[:4] + packs[40::40][:2]
open(sys.argv[2], 'wb').write(b''.join(picked))
PY
}
mpegof pal_vcd 352x288 25 -target pal-vcd
mpegof ntsc_vcd 352x240 30000/1001 -target ntsc-vcd
mpegof pal_svcd 480x576 25 -target pal-svcd -aspect 16:9
mpegof ntsc_svcd 480x480 30000/1001 -target ntsc-svcd -aspect 4:3

# --- audio files (the player's decoders) -------------------------------------
# Short files of the encoders on the machine (8 to 11.025 kHz, a fraction of
# a second), and the shapes of files met in use: two files joined, tagged,
# zeros or junk behind, a download cut short, a WAVE data chunk said empty.
audio_seeds() {  # harness folder, extension, seconds, then rate, channels, command (IN, OUT)...
  local folder="$here/$1" ext=$2 seconds=$3 name
  shift 3
  mkdir -p "$folder"
  rm -f "$folder"/*
  local n=0
  while (($#)); do
    local rate=$1 channels=$2 cmd=$3
    shift 3
    n=$((n + 1))
    sox -R -n -r "$rate" -c "$channels" -b 16 "$work/in.wav" synth "$seconds" sine 300-3000 vol 0.5
    name="$folder/$n-$rate-$channels.$ext"
    cmd=${cmd//IN/\"$work/in.wav\"}
    eval "${cmd//OUT/\"$name\"}"
  done
  # The shapes of the first file.
  local first
  first=$(echo "$folder/1-"*".$ext")
  cat "$first" "$folder/2-"*".$ext" >"$folder/joined.$ext"
  { cat "$first"; head -c 700 /dev/zero; } >"$folder/zeros_behind.$ext"
  { cat "$first"; python3 -c 'import random, sys; random.seed(1); sys.stdout.buffer.write(random.randbytes(700))'; } \
    >"$folder/junk_behind.$ext"
  head -c $(($(stat -c %s "$first") * 2 / 3)) "$first" >"$folder/cut.$ext"
}
audio_seeds fuzz_flac_decode flac 0.25 \
  8000 1 'flac -s --no-padding -5 -o OUT IN' 11025 2 'flac -s --no-padding -8 -o OUT IN' \
  8000 1 'flac -s --no-padding -0 --no-seektable -o OUT IN'
ffmpeg -v error -y -f lavfi -i color=c=red:s=4x4 -frames:v 1 "$work/cover.png"
flac -s --no-padding -T TITLE=title -T ARTIST=artist --picture="$work/cover.png" \
  -o "$here/fuzz_flac_decode/tagged.flac" "$work/in.wav"
audio_seeds fuzz_ogg_decode ogg 0.25 \
  8000 1 'oggenc -Q -s 1 -q 0 -o OUT IN' 11025 2 'oggenc -Q -s 2 -q 3 -o OUT IN' 8000 2 'oggenc -Q -s 3 -q -1 -o OUT IN'
# Chains whose decoding ends at a link: an Ogg FLAC link between two Vorbis
# links; a link of another rate, and one of other codebooks, under the
# serial number of the link before (1).
ogg="$here/fuzz_ogg_decode"
sox -R -n -r 8000 -c 1 -b 16 "$work/link.wav" synth 0.25 sine 300-3000 vol 0.5
sox -R -n -r 11025 -c 1 -b 16 "$work/faster.wav" synth 0.25 sine 300-3000 vol 0.5
flac -s --ogg --serial-number=4 --no-padding -o "$work/link.oga" "$work/link.wav"
oggenc -Q -s 1 -q 0 -o "$work/faster.ogg" "$work/faster.wav"
oggenc -Q -s 1 -q 8 -o "$work/finer.ogg" "$work/link.wav"
cat "$ogg/1-8000-1.ogg" "$work/link.oga" "$ogg/1-8000-1.ogg" >"$ogg/flac_link.ogg"
cat "$ogg/1-8000-1.ogg" "$work/faster.ogg" >"$ogg/one_serial_faster.ogg"
cat "$ogg/1-8000-1.ogg" "$work/finer.ogg" >"$ogg/one_serial_finer.ogg"
# Ogg FLAC (FlacSource reads its packets as frames): alone, two links
# joined, a Vorbis link behind, cut short.
flacs="$here/fuzz_flac_decode"
flac -s --ogg --serial-number=5 --no-padding -o "$flacs/ogg.oga" "$work/faster.wav"
cat "$flacs/ogg.oga" "$work/link.oga" >"$flacs/ogg_joined.oga"
cat "$flacs/ogg.oga" "$ogg/1-8000-1.ogg" >"$flacs/ogg_vorbis_link.oga"
head -c $(($(stat -c %s "$flacs/ogg.oga") * 2 / 3)) "$flacs/ogg.oga" >"$flacs/ogg_cut.oga"
# Ogg Opus: a Vorbis link behind (where the decoding ends), a link of
# another channel count, a page cut out of the middle.
audio_seeds fuzz_opus_decode opus 0.25 \
  8000 1 'opusenc --quiet --padding 0 --bitrate 6 --serial 1 IN OUT' 11025 2 'opusenc --quiet --padding 0 --bitrate 12 --serial 2 IN OUT' \
  8000 2 'ffmpeg -v error -y -i IN -c:a libopus -b:a 8k -fflags +bitexact OUT'
opus="$here/fuzz_opus_decode"
cat "$opus/1-8000-1.opus" "$ogg/1-8000-1.ogg" >"$opus/vorbis_link.opus"
cat "$opus/3-8000-2.opus" "$opus/1-8000-1.opus" >"$opus/mono_link.opus"
opusenc --quiet --padding 0 --bitrate 6 --serial 3 --max-delay 60 "$work/in.wav" "$work/pages.opus"
python3 - "$work/pages.opus" "$opus/lost_page.opus" <<'PY'
import sys
data = open(sys.argv[1], 'rb').read()
pages, at = [], 0
while at < len(data):
    pages.append(at)
    at += 27 + data[at + 26] + sum(data[at + 27:at + 27 + data[at + 26]])
middle = len(pages) // 2
open(sys.argv[2], 'wb').write(data[:pages[middle]] + data[pages[middle + 1]:])
PY
# Channel mappings libopusfile does not open, which libopus's multistream
# decoder takes: family 255 (3 channels), 2 (ambisonics, 4 channels), and
# the two joined.
sox -R -n -r 8000 -c 4 -b 16 "$work/four.wav" synth 0.25 sine 300-3000 vol 0.5
ffmpeg -v error -y -i "$work/four.wav" -ac 3 -c:a libopus -mapping_family 255 -b:a 12k -fflags +bitexact \
  "$opus/family_255.opus"
ffmpeg -v error -y -i "$work/four.wav" -c:a libopus -mapping_family 2 -b:a 16k -fflags +bitexact "$opus/family_2.opus"
cat "$opus/family_255.opus" "$opus/family_2.opus" >"$opus/families_joined.opus"
# Of family 255: a packet whose first stream's self-delimited length runs
# past the packet (the first of the first audio page), which the decoder
# refuses; and a comment header spread over three pages (opusenc's of 9
# channels, 16 kbit/s each, below which it mixes them down; a comment of
# 600 bytes: its packet laid out again as 255 bytes, 255 bytes and the
# rest, the pages behind numbered on).
sox -R -n -r 8000 -c 9 -b 16 "$work/nine.wav" synth 0.1 sine 300-3000 vol 0.5
opusenc --quiet --padding 0 --bitrate 150 --serial 4 --comment "LONG=$(printf 'a%.0s' $(seq 1 600))" \
  "$work/nine.wav" "$work/nine.opus"
python3 - "$work/nine.opus" "$opus/long_tags.opus" "$opus/family_255.opus" "$opus/family_255_lying_length.opus" \
  "$here/fuzz_opus_framing" <<'PY'
import os, sys
nine, long_tags, family_255, lying, framing = sys.argv[1:]
sys.path.insert(0, os.path.dirname(framing))
from ogg_pages import packets, page, pages

# The comment header over three pages.
laid = pages(open(nine, 'rb').read())
header, lacing, body = laid[1]
out = page(*laid[0])
pieces = [body[:255], body[255:510], body[510:]]
for i, piece in enumerate(pieces):
    last = i == len(pieces) - 1
    out += page(header, [255] if not last else [255] * (len(piece) // 255) + [len(piece) % 255], piece,
                flags=1 if i else 0, sequence=1 + i, granule=0 if last else -1)
for n, (header, lacing, body) in enumerate(laid[2:]):
    out += page(header, lacing, body, sequence=n + 4)
open(long_tags, 'wb').write(out)
# The lying length: the first packet of the first audio page, the first
# stream's length (its second byte: the packet's TOC byte is of code 0) as
# long as 1-byte lengths go.
laid = pages(open(family_255, 'rb').read())
header, lacing, body = laid[2]
three = packets(lacing, body)
first = three[0]
assert first[0] & 3 == 0 and first[1] < 252
lied = bytes([first[0], 251]) + first[2:]
laid[2] = (header, lacing, lied + body[len(first):])
open(lying, 'wb').write(b''.join(page(*p) for p in laid))
# fuzz_opus_framing: the stream count less one, then a packet: the first
# packets of the family 255 file (3 streams), as they are, with the
# lying length, and with its second stream's TOC byte saying 10 ms
# (Hybrid); the first of the stereo file of opusenc (one stream).
os.makedirs(framing, exist_ok=True)
for name in os.listdir(framing):
    os.remove(os.path.join(framing, name))
for i, packet in enumerate(three[:3]):
    open(f'{framing}/three-{i}', 'wb').write(bytes([2]) + packet)
open(f'{framing}/three-lying-length', 'wb').write(bytes([2]) + lied)
second = 2 + first[1]
open(f'{framing}/three-other-toc', 'wb').write(bytes([2]) + first[:second] + bytes([first[second] & 7 | 14 << 3]) +
                                               first[second + 1:])
stereo = pages(open(os.path.join(os.path.dirname(family_255), '2-11025-2.opus'), 'rb').read())
open(f'{framing}/stereo', 'wb').write(bytes([0]) + packets(*stereo[2][1:])[0])
PY
audio_seeds fuzz_wave_decode wav 0.1 \
  8000 1 'sox IN OUT' 11025 2 'sox IN -b 24 OUT' 8000 2 'sox IN -e floating-point OUT'
sox "$work/in.wav" "$here/fuzz_wave_decode/short.aiff"
ffmpeg -v error -y -i "$work/in.wav" -rf64 always "$here/fuzz_wave_decode/rf64.wav"
ffmpeg -v error -y -i "$work/in.wav" -c:a pcm_s16le -ac 6 "$here/fuzz_wave_decode/extensible.wav"
# A data chunk said empty, with its bytes behind.
python3 - "$here/fuzz_wave_decode/1-8000-1.wav" "$here/fuzz_wave_decode/data_size_0.wav" <<'PY'
import sys
data = bytearray(open(sys.argv[1], 'rb').read())
at = data.find(b'data')
data[at + 4:at + 8] = bytes(4)
open(sys.argv[2], 'wb').write(data)
PY
# Behind an ID3v2 tag (a WAVE, AIFF and Ogg file: each decoder reads from
# behind it); a LIST chunk whose size was lost (0), its contents read as
# chunks; MPEG audio in a WAVE file (which libsndfile is not given).
python3 - "$here" <<'PY'
import sys
here = sys.argv[1]
tag = b'ID3\x03\x00\x00\x00\x00\x00\x0f' + b'TIT2\x00\x00\x00\x05\x00\x00\x00tone'
for harness, name in (('fuzz_wave_decode', '1-8000-1.wav'), ('fuzz_wave_decode', 'short.aiff'),
                      ('fuzz_ogg_decode', '1-8000-1.ogg')):
    data = open('%s/%s/%s' % (here, harness, name), 'rb').read()
    open('%s/%s/tagged-%s' % (here, harness, name), 'wb').write(tag + data)
PY
ffmpeg -v error -y -i "$work/in.wav" -c:a pcm_s16le -metadata title=x "$work/list.wav"
python3 - "$work/list.wav" "$here/fuzz_wave_decode/list_size_0.wav" <<'PY'
import sys
data = bytearray(open(sys.argv[1], 'rb').read())
at = data.find(b'LIST')
data[at + 4:at + 8] = bytes(4)
open(sys.argv[2], 'wb').write(data)
PY
ffmpeg -v error -y -i "$work/in.wav" -ar 8000 -c:a libmp3lame -b:a 8k "$here/fuzz_wave_decode/mp3.wav"

find "$here" -type f -size +16k -printf 'large seed: %p (%s bytes)\n'
