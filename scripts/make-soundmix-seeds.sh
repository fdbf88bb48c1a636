#!/usr/bin/env bash
# Writes the seeds of the sound mixing fuzz target (fuzz/corpus/fuzz_soundmix) with the project's
# seed writer (build/native/soundmixseeds, from named steps of tools/lib/SoundMixSteps.h). Run
# after a native build.
set -euo pipefail
cd "$(dirname "$0")/.."
gen=build/native/soundmixseeds
out=fuzz/corpus/fuzz_soundmix
[ -x "$gen" ] || { echo "make-soundmix-seeds: build the native preset first ($gen is missing)" >&2; exit 1; }
mkdir -p "$out"
"$gen" "$out"
ls -l "$out"
