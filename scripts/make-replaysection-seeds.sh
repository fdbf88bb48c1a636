#!/usr/bin/env bash
# Writes the seeds of the replay-section fuzz target (fuzz/corpus/fuzz_replaysection) with the
# project's seed writer (build/native/replayseeds, which uses the engine's own section writers). Run
# after a native build.
set -euo pipefail
cd "$(dirname "$0")/.."
gen=build/native/replayseeds
seeds=fuzz/corpus/fuzz_replaysection
[ -x "$gen" ] || { echo "make-replaysection-seeds: build the native preset first ($gen is missing)" >&2; exit 1; }
mkdir -p "$seeds"
"$gen" "$seeds"
ls -l "$seeds"
