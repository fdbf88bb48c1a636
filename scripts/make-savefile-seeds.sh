#!/usr/bin/env bash
# Writes the seeds of the save-file fuzz target (fuzz/corpus/fuzz_savefile) with the project's
# seed writer (build/native/savefileseeds, which uses the engine's own save writer). Run after a
# native build.
set -euo pipefail
cd "$(dirname "$0")/.."
gen=build/native/savefileseeds
seeds=fuzz/corpus/fuzz_savefile
[ -x "$gen" ] || { echo "make-savefile-seeds: build the native preset first ($gen is missing)" >&2; exit 1; }
mkdir -p "$seeds"
"$gen" "$seeds"
ls -l "$seeds"
