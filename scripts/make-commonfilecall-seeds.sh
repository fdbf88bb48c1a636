#!/bin/sh
# Writes the seeds of fuzz_commonfilecall: ".common" files the game writer makes from a small
# description (an event that adds its arguments and returns the sum, one with loops, a condition and
# a jump, and a file of two events).
# Usage: scripts/make-commonfilecall-seeds.sh <gamewriter> <corpus folder>
set -e
writer=$1
corpus=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cat > "$work/seeds.json" <<'JSON'
{
  "commonFiles": [
    {"file": "sum.common", "events": [
      {"name": "Sum", "returnSlot": 2, "commands": [
        {"code": 121, "args": [1600002, 1600000, 1600001, 0]},
        {"code": -1}]}]},
    {"file": "loops.common", "events": [
      {"name": "Loops", "commands": [
        {"code": 103, "strings": ["a"]}, {"code": 103, "strings": ["b"]},
        {"code": 179, "args": [3]},
        {"code": 121, "args": [2000002, 1, 0, 256], "indent": 1},
        {"code": 111, "args": [1, 2000002, 2, 18], "indent": 1},
        {"code": 401, "args": [1], "indent": 1},
        {"code": 176, "indent": 2},
        {"code": 499, "indent": 1},
        {"code": 498},
        {"code": 212, "strings": ["end"]},
        {"code": 250, "args": [0, 1, 0, 4096, 2000003]},
        {"code": 213, "strings": ["end"]},
        {"code": -1}]}]},
    {"file": "two.common", "events": [
      {"name": "First", "commands": [{"code": 300, "args": [0, 0], "strings": ["Second"]}, {"code": -1}]},
      {"name": "Second", "commands": [{"code": 106, "strings": ["plain"]}, {"code": -1}]}]}
  ]
}
JSON
"$writer" "$work/seeds.json" "$work/game" >/dev/null
mkdir -p "$corpus"
for name in sum loops two; do cp "$work/game/Data/$name.common" "$corpus/$name.common"; done
