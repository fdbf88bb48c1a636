#!/usr/bin/env bash
# Writes the seeds of the sound loading fuzz target (fuzz/corpus/fuzz_soundload) from the sound
# converter's seeds (fuzz/corpus/fuzz_soundconvert, scripts/make-sound-seeds.sh): each file without
# its last steering byte, behind a flag byte and a loop text (none, or a loop in Shift-JIS or UTF-8
# with its mark). The layout is described in fuzz/fuzz_soundload.cpp.
set -euo pipefail
cd "$(dirname "$0")/.."
in=fuzz/corpus/fuzz_soundconvert
out=fuzz/corpus/fuzz_soundload
mkdir -p "$out"
seed() { # name flags loop-text source
  local n
  n=$(printf '%s' "$3" | wc -c)
  { printf "\\x$(printf %02x "$2")\\x$(printf %02x "$n")"; printf '%s' "$3"; head -c -1 "$4"; } > "$out/$1"
}
i=0
for f in "$in"/*; do
  b=$(basename "$f")
  seed "$b-memory" $((i % 2 * 16)) "" "$f"
  seed "$b-stream-loopfile" $((2 + i % 2)) $'LOOPSTART=10\r\nLOOPLENGTH=100' "$f"
  seed "$b-bgm-utf8loop" $((8 + 32)) $'\xEF\xBB\xBFLOOPSTART=5 LOOPEND=50' "$f"
  i=$((i + 1))
done
