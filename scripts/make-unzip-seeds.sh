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
