#!/bin/sh
# Writes the seeds of fuzz_d3d9constanttable: Direct3D 9 shader code with a constant table of 0, 1
# and 3 descriptions, code without one, and a table whose comment runs past the code.
# Usage: scripts/make-d3d9constanttable-seeds.sh <corpus folder>
set -e
mkdir -p "$1"
python3 - "$1" <<'PY'
import struct, sys
out = sys.argv[1]
def code(count, table=True, cut=None):
    words = [0xFFFE0300]
    if table:
        words.append(0xFFFE | (1 + 7 + 5 * count) << 16)
        words.append(struct.unpack('<I', b'CTAB')[0])
        words += [28, 0, 0xFFFE0300, count, 28, 0, 0]
        words += list(range(5 * count))
    words.append(0x0000FFFF)
    data = struct.pack('<%dI' % len(words), *words)
    return data[:cut] if cut else data
seeds = [code(0), code(1), code(3), code(0, table=False), code(3, cut=60)]
for i, s in enumerate(seeds):
    open('%s/seed%02d.bin' % (out, i), 'wb').write(s)
PY
