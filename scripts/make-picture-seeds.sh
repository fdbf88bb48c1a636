#!/usr/bin/env bash
# Writes the seeds of the picture save and picture list fuzz targets
# (fuzz/corpus/fuzz_picturesave, fuzz_picturelist) with the
# project's seed writer (build/native/pictureseeds, which uses the engine's own section writer).
# Run after a native build.
set -euo pipefail
cd "$(dirname "$0")/.."
gen=build/native/pictureseeds
seeds=fuzz/corpus/fuzz_picturesave
[ -x "$gen" ] || { echo "make-picture-seeds: build the native preset first ($gen is missing)" >&2; exit 1; }
list=fuzz/corpus/fuzz_picturelist
mkdir -p "$seeds" "$list"
"$gen" "$seeds" "$list"
ls -l "$seeds" "$list"
