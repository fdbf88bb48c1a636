#!/usr/bin/env bash
# Writes the seeds of the Theora fuzz target (fuzz/corpus/fuzz_theora): small Ogg Theora movies of
# the project's writer (build/native/moviegen) in each chroma layout, with and without a Vorbis
# track, with granule gaps and an odd size. Each seed ends with one steering byte of 0 (the fuzz
# target's last byte). Run after a native build.
set -euo pipefail
cd "$(dirname "$0")/.."
gen=build/native/moviegen
out=fuzz/corpus/fuzz_theora
[ -x "$gen" ] || { echo "make-theora-seeds: build the native preset first ($gen is missing)" >&2; exit 1; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$out"
movie() { # name moviegen-arguments...
  local name=$1; shift
  "$gen" "$tmp/$name" "$@"
  cat "$tmp/$name" > "$out/$name"
  printf '\0' >> "$out/$name"
}
movie yuv420.ogv --size 16 16 --frames 6 --keyframe-shift 2
movie yuv422-split.ogv --size 32 32 --chroma 422 --frames 4 --split
movie yuv444-odd.ogv --size 19 13 --chroma 444 --frames 5
movie granule-gaps.ogv --size 16 16 --frames 3 --granule 1 5 --granule 2 6
movie with-sound.ogv --size 16 16 --frames 8 --tone 440 --sound-rate 8000 --sound-first
