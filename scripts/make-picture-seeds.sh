#!/usr/bin/env bash
# Writes the seeds of the picture save fuzz target (fuzz/corpus/fuzz_picturesave) with the
# project's seed writer (build/native/pictureseeds, which uses the engine's own section writer).
# Run after a native build.
set -euo pipefail
cd "$(dirname "$0")/.."
gen=build/native/pictureseeds
seeds=fuzz/corpus/fuzz_picturesave
[ -x "$gen" ] || { echo "make-picture-seeds: build the native preset first ($gen is missing)" >&2; exit 1; }
mkdir -p "$seeds"
"$gen" "$seeds"
ls -l "$seeds"
