#!/bin/sh
# Writes the seeds of fuzz_tilelayers: a 16-byte header (see fuzz/fuzz_tilelayers.cpp) and the
# tiles of a small map, little endian: a plain map of basic tiles, autotiles with every pattern and
# digits beyond 4 under the loop and a zoom, and huge autotile numbers in the image-chip mode.
# Usage: scripts/make-tilelayers-seeds.sh <corpus folder>
set -e
python3 - "$1" <<'PY'
import os, struct, sys
out = sys.argv[1]
os.makedirs(out, exist_ok=True)
def seed(name, header, tiles):
    assert len(header) == 16
    with open(os.path.join(out, name), "wb") as f:
        f.write(bytes(header) + b"".join(struct.pack("<I", t) for t in tiles))
w, h = 6, 5
seed("basic", [1, 0, w - 1, h - 1, 25, 0, 0, 0, 0, 0, 0, 0, 0, 64, 0, 9], [(i % 16) for i in range(3 * w * h)])
seed("autotiles", [0, 24, w - 1, h - 1, 12, 10, 10, 7, 3, 0xF0, 0xFF, 0x20, 0, 40, 1, 0x37],
     [(2 + i % 31) * 100000 + (i * 1237) % 10000 for i in range(3 * w * h)])
seed("huge", [2, 2, w - 1, h - 1, 0x80, 0, 0, 255, 0x81, 0, 0x80, 0, 0x80, 79, 2, 255],
     [3300000 + i * 9999991 for i in range(3 * w * h)])
PY
