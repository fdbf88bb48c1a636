#!/usr/bin/env bash
# Writes the seeds of the platform decoders' fuzz target (fuzz/corpus/fuzz_soundplatform): short IMA
# ADPCM WAVE files that sox makes and MP3 files that lame makes (with and without ID3 tags) from
# signals of the project's writer (build/native/wavegen), two of them two such files joined. Each
# seed ends with one steering byte choosing the decoder (0: compressed WAVE, 1: MP3). Run after a
# native build.
set -euo pipefail
cd "$(dirname "$0")/.."
gen=build/native/wavegen
out=fuzz/corpus/fuzz_soundplatform
[ -x "$gen" ] || { echo "make-soundplatform-seeds: build the native preset first ($gen is missing)" >&2; exit 1; }
command -v sox >/dev/null || { echo "make-soundplatform-seeds: sox is missing" >&2; exit 1; }
command -v lame >/dev/null || { echo "make-soundplatform-seeds: lame is missing" >&2; exit 1; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$out"
seed() { # name file steering-byte
  cat "$2" > "$out/$1"
  printf "\\x$3" >> "$out/$1"
}
"$gen" "$tmp/a.wav" --channels 1 --rate 8000 --frames 3000 --seed 11
sox -V1 "$tmp/a.wav" -e ima-adpcm "$tmp/ima.wav"
seed ima-adpcm-mono.wav "$tmp/ima.wav" 00
# The same after a "JUNK" chunk before "fmt " (as ffmpeg keeps room for an RF64 header).
{ head -c 12 "$tmp/ima.wav"; printf 'JUNK\x1c\x00\x00\x00'; head -c 28 /dev/zero; tail -c +13 "$tmp/ima.wav"; } > "$tmp/junk.wav"
seed ima-adpcm-junk-before-fmt.wav "$tmp/junk.wav" 00
"$gen" "$tmp/b.wav" --channels 1 --rate 8000 --frames 2304 --seed 12
lame --quiet -b 8 "$tmp/b.wav" "$tmp/b.mp3"
seed mp3-mpeg25.mp3 "$tmp/b.mp3" 01
lame --quiet -b 8 --tt Zevud --add-id3v2 "$tmp/b.wav" "$tmp/t.mp3"
seed mp3-id3-tags.mp3 "$tmp/t.mp3" 01
cat "$tmp/t.mp3" "$tmp/t.mp3" > "$tmp/joined.mp3"  # two files joined, their tags between their frames
seed mp3-joined-tags.mp3 "$tmp/joined.mp3" 01
"$gen" "$tmp/c.wav" --channels 2 --rate 16000 --frames 1152 --seed 13
lame --quiet -b 16 "$tmp/c.wav" "$tmp/c.mp3"
seed mp3-mpeg2-stereo.mp3 "$tmp/c.mp3" 01
cat "$tmp/b.mp3" "$tmp/c.mp3" > "$tmp/rates.mp3"  # two files of different rates joined
seed mp3-joined-rates.mp3 "$tmp/rates.mp3" 01
ls -l "$out"
