#!/usr/bin/env bash
# Writes the seeds of the picture and effect commands' fuzz target
# (fuzz/corpus/fuzz_picturecommands) in the target's input form (see fuzz/fuzz_picturecommands.cpp):
# a base byte, 14 variable bytes, then per command its kind byte, flags word, argument count,
# the arguments, the range ends' offsets, the text choice and the number of updates.
set -euo pipefail
cd "$(dirname "$0")/.."
out=fuzz/corpus/fuzz_picturecommands
mkdir -p "$out"
python3 - "$out" <<'PY'
import struct, sys
out = sys.argv[1]

def small(v): return bytes([3, v & 0xFF])
def word(v): return bytes([2]) + struct.pack('>i', v)
def var(n): return bytes([0, n])

def command(effect, flags, args, ends, text, updates):
    # args: encoded arguments from argument 2 on; ends: offsets (0..63, 32 is the base) of the
    # range positions that exist; text: None, 0 (a text with a variable) or 1 (a file name).
    b = bytes([1 if effect else 0]) + struct.pack('>i', flags) + bytes([len(args)]) + b''.join(args)
    b += bytes(ends)
    b += bytes([0]) if text is None else bytes([1, 1 if text == 0 else 0])
    return b + bytes([updates])

def seed(name, base, commands):
    head = bytes([base]) + bytes(range(1, 15))
    with open(f"{out}/{name}", "wb") as f:
        f.write(head + b''.join(commands))

RANGE = 1 << 24
show_text = [small(0), small(0), small(1), small(1), small(1), small(-1), small(10), small(20), small(100),
             small(0), small(0), word(0x646464), small(0), small(0)]
move = [small(0), small(30), small(0), small(0), small(1), small(-1), small(50), small(60), small(150),
        small(45), small(0), word(0x646464), small(2), small(0)]
erase = [small(0), small(10), small(0), small(0), small(0)]
# Base 0: show text 5..12, move 8..10 over 30 frames, erase 11..12 fading, effect 1 (tone) on 5..9.
seed("show-move-erase", 0, [
    command(False, 0x20 | RANGE, show_text, [37, 32, 32, 44], 0, 2),
    command(False, 1 | RANGE, move, [40, 32, 32, 42], None, 3),
    command(False, 2 | RANGE, erase, [43, 32, 44], None, 3),
    command(True, 1 << 4, [small(0), small(0), small(0), var(1), small(0), small(0)], [37, 41, 32], None, 1),
])
# Base 100000 (the top layer's edge): file show over the edge, copy (15) of one onto a range,
# mask on for the range, then the mask cleared.
seed("file-copy-mask", 1, [
    command(False, RANGE, show_text, [30, 32, 32, 34], 1, 1),
    command(True, 15 << 4, [small(0), small(0), small(0), small(0), small(0), small(0)], [36, 40, 30], None, 1),
    command(True, 3 | 1 << 4, [small(0), small(0), small(0), small(0), small(0), small(0)], [30, 40, 32], None, 0),
    command(True, 3, [small(0), small(0), small(0), small(0), small(0), small(0)], [32, 32, 32], None, 1),
])
# Base near the lowest number: a show with zoom mode 3, a delayed erase, a delay reset, screen
# effects and a map zoom.
seed("lowest-numbers-screen", 3, [
    command(False, 0x20 | RANGE | 3 << 20, show_text + [small(1), small(2), small(70)], [0, 32, 32, 63], 0, 1),
    command(False, 2 | RANGE, erase + [small(4)], [10, 32, 20], None, 0),
    command(False, 3 | RANGE, [small(0), small(0)], [0, 63], None, 2),
    command(True, 2 | 11 << 4, [small(0), small(0), small(0), small(50), small(50), small(50)], [32, 32, 32], None, 1),
    command(True, 2, [small(0), small(0), small(0), small(10), small(20), small(0)], [32, 32, 32], None, 1),
])
# Base 0: texts -2..3, a copy of 0 onto -2..0 with 0 erased (each replaced picture stays behind
# its copy until the update), then a file show over -1..2 across the copies.
seed("copy-then-show", 0, [
    command(False, 0x20 | RANGE, show_text, [30, 32, 32, 35], 0, 0),
    command(True, 16 << 4, [small(0), small(0), small(0), small(0), small(0), small(0)], [30, 32, 32], None, 0),
    command(False, RANGE, show_text, [31, 32, 32, 34], 1, 0),
])
PY
ls -l "$out"
