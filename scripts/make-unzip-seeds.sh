#!/usr/bin/env bash
# Writes the seeds of the zip-unpack fuzz target (fuzz/corpus/fuzz_unzip) from the archives of the
# unzip tests (tests/unit/make_zip_archives.py: Python's zipfile and the zip tool, with data
# descriptors, zip64 fields and records, and damaged ones made from them). The archive of
# 268-MB entries is left out: it is 4 MB, and the damage it shows is in the 1,000-byte one.
set -euo pipefail
cd "$(dirname "$0")/.."
seeds=fuzz/corpus/fuzz_unzip
made=$(mktemp -d)
trap 'rm -rf "$made"' EXIT
python3 tests/unit/make_zip_archives.py "$made"
mkdir -p "$seeds"
for file in "$made"/*.zip; do
  [ "$(basename "$file")" = short-entries-268mb.zip ] && continue
  cp "$file" "$seeds/"
done
ls -l "$seeds"

# The seeds of the unpack-record fuzz target (fuzz/corpus/fuzz_unpackrecord): records of each state,
# with files of awkward paths and sizes, with and without a sequence, and a few that must be refused.
records=fuzz/corpus/fuzz_unpackrecord
mkdir -p "$records"
printf 'ZEVUD UNPACK RECORD 1\nplacing\nend\n' > "$records/empty-placing.txt"
printf 'ZEVUD UNPACK RECORD 1\nplaced\nfile 5 a4b3c2d1e0f98765 a.txt\nfile 0 cbf29ce484222325 sub dir/b c.txt\nend\n' \
  > "$records/placed.txt"
printf 'ZEVUD UNPACK RECORD 1\nplacing\nfile 18446744073709551615 0123456789abcdef \xe6\x97\xa5/x\nend\n' \
  > "$records/largest.txt"
printf 'ZEVUD UNPACK RECORD 1\nplacing\nsequence 7\nfile 5 a4b3c2d1e0f98765 a.txt\nend\n' > "$records/sequenced.txt"
printf 'ZEVUD UNPACK RECORD 1\nplaced\nsequence 18446744073709551615\nend\n' > "$records/last-sequence.txt"
printf 'ZEVUD UNPACK RECORD 1\nplacing\nsequence 0\nend\n' > "$records/sequence-zero.txt"
printf 'ZEVUD UNPACK RECORD 1\nplacing\nfile 1 0123456789abcdef ../a.txt\nend\n' > "$records/outside.txt"
printf 'ZEVUD UNPACK RECORD 1\nplacing\nfile 1 0123456789abcdef .unzip2.tmp/replaced/a.txt\nend\n' > "$records/unpack-folder.txt"
ls -l "$records"
