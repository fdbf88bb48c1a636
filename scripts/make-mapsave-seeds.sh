#!/usr/bin/env bash
# Writes the seeds of the map save fuzz targets (fuzz/corpus/fuzz_mapsave,
# fuzz/corpus/fuzz_characterrecord and fuzz/corpus/fuzz_playersave) with the project's seed writer
# (build/native/mapsaveseeds, which uses the engine's own section and record writers). Run after a
# native build.
set -euo pipefail
cd "$(dirname "$0")/.."
gen=build/native/mapsaveseeds
sections=fuzz/corpus/fuzz_mapsave
records=fuzz/corpus/fuzz_characterrecord
players=fuzz/corpus/fuzz_playersave
[ -x "$gen" ] || { echo "make-mapsave-seeds: build the native preset first ($gen is missing)" >&2; exit 1; }
mkdir -p "$sections" "$records" "$players"
"$gen" "$sections" "$records" "$players"
ls -l "$sections" "$records" "$players"
