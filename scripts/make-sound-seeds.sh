#!/usr/bin/env bash
# Writes the seeds of the sound converter's fuzz target (fuzz/corpus/fuzz_soundconvert): small
# WAVE and RF64 files of the project's writer (build/native/wavegen) and Ogg Vorbis and Opus files
# that oggenc and opusenc (vorbis-tools, opus-tools) make from them. Each seed ends with one steering
# byte of 0 (the fuzz target's last byte). Run after a native build.
set -euo pipefail
cd "$(dirname "$0")/.."
gen=build/native/wavegen
out=fuzz/corpus/fuzz_soundconvert
[ -x "$gen" ] || { echo "make-sound-seeds: build the native preset first ($gen is missing)" >&2; exit 1; }
command -v oggenc >/dev/null || { echo "make-sound-seeds: oggenc is missing (package vorbis-tools)" >&2; exit 1; }
command -v opusenc >/dev/null || { echo "make-sound-seeds: opusenc is missing (package opus-tools)" >&2; exit 1; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$out"
seed() { # name file
  cat "$2" > "$out/$1"
  printf '\0' >> "$out/$1"
}
wav() { # name wavegen-arguments...
  local name=$1; shift
  "$gen" "$tmp/$name" "$@"
  seed "$name" "$tmp/$name"
}
wav wave-pcm16-stereo-loop.wav --channels 2 --rate 44100 --frames 400 --loop 10 300
wav wave-pcm8-mono.wav --format pcm8 --channels 1 --rate 8000 --frames 901
wav wave-pcm24-stereo.wav --format pcm24 --channels 2 --rate 48000 --frames 150
wav wave-pcm32-mono.wav --format pcm32 --channels 1 --rate 22050 --frames 200
wav wave-float-loop-before.wav --format float --channels 1 --rate 44100 --frames 250 --loop 5 200 --smpl-before
wav rf64-pcm16-stereo-loop.wav --rf64 --channels 2 --rate 44100 --frames 300 --loop 1 299
wav rf64-float-stereo.wav --rf64 --format float --channels 2 --rate 32000 --frames 151
# An odd "LIST" chunk before the data, written without its pad byte (the writer's "fmt " ends at 36).
"$gen" "$tmp/p.wav" --channels 1 --rate 8000 --frames 120
{ head -c 36 "$tmp/p.wav"; printf 'LIST\x05\x00\x00\x00INFOZ'; tail -c +37 "$tmp/p.wav"; } > "$tmp/odd.wav"
seed wave-odd-chunk-unpadded.wav "$tmp/odd.wav"
# A data chunk whose size a recorder never wrote back (0 at 40, the audio after it).
{ head -c 40 "$tmp/p.wav"; printf '\x00\x00\x00\x00'; tail -c +45 "$tmp/p.wav"; } > "$tmp/unwritten.wav"
seed wave-data-size-unwritten.wav "$tmp/unwritten.wav"
"$gen" "$tmp/v.wav" --channels 1 --rate 8000 --frames 2400 --seed 7
oggenc -Q -q 0 -c LOOPSTART=100 -c LOOPLENGTH=900 -o "$tmp/v.ogg" "$tmp/v.wav"
seed vorbis-mono-loop.ogg "$tmp/v.ogg"
"$gen" "$tmp/o.wav" --channels 1 --rate 16000 --frames 4800 --seed 8
opusenc --quiet --bitrate 12 --max-delay 40 "$tmp/o.wav" "$tmp/o.opus"
seed opus-mono.opus "$tmp/o.opus"
"$gen" "$tmp/s.wav" --channels 2 --rate 48000 --frames 2880 --seed 9
opusenc --quiet --bitrate 24 --max-delay 20 "$tmp/s.wav" "$tmp/s.opus"
seed opus-stereo.opus "$tmp/s.opus"
ls -l "$out"
