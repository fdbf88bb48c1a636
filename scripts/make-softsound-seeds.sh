#!/usr/bin/env bash
# Writes the seeds of the soft-sound fuzz target (fuzz/corpus/fuzz_softsound): for each seed the
# header bytes the target reads (channels, rate, the other rate, the two lengths, the flags) and
# the source's samples as little-endian floats of a tone.
set -euo pipefail
cd "$(dirname "$0")/.."
out=fuzz/corpus/fuzz_softsound
mkdir -p "$out"
python3 - "$out" <<'PY'
import math, struct, sys
out = sys.argv[1]
# name: channels - 1, rate - 1, other-rate byte, source and destination lengths, flags
# (flags: 1 integer destination, 2 raw bit patterns, 4 time stretch, 8 round trip through PCM, 16 8-bit)
seeds = {
    "resample-mono-double": (0, 7999, 1, 400, 800, 0),
    "resample-stereo-halve": (1, 11024, 1, 1000, 500, 8),
    "stretch-stereo-longer": (1, 7999, 1, 600, 1300, 4),
    "stretch-mono-shorter": (0, 15999, 1, 2000, 900, 4 | 8 | 16),
    "stretch-slow-rate": (1, 99, 1, 60, 150, 4),
    "refused-other-rate": (0, 7999, 8, 100, 200, 0),
}
for name, (ch, rate, other, n, m, flags) in seeds.items():
    data = bytes([ch]) + struct.pack("<H", rate) + bytes([other]) + struct.pack("<HHB", n, m, flags)
    hz = 440.0
    for k in range(n):
        for c in range(ch + 1):
            data += struct.pack("<f", 0.5 * math.sin(2 * math.pi * hz * k / (rate + 1)))
    with open(f"{out}/{name}", "wb") as f:
        f.write(data)
PY
ls -l "$out"
