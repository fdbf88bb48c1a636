#!/usr/bin/env bash
# Writes the seeds of files behind stacked ID3v2 tags for the fuzz targets that look past the tags at
# the start of a sound file: the framing check (fuzz/corpus/fuzz_soundfilecheck) and the platform
# decoders' choice of decoders (fuzz/corpus/fuzz_soundplatform, each seed with its steering byte
# 03: the filter graph). Short FLAC and ADTS AAC files that ffmpeg makes from a tone of its own (the
# ADTS file with ffmpeg's ID3v2.4 tag before it), each behind a tag that the tagger id3v2 writes
# (ID3v2.3) put before ffmpeg's tag, as a tagger adds a new tag before an old one; the FLAC one
# with zero bytes between and after the tags.
set -euo pipefail
cd "$(dirname "$0")/.."
command -v ffmpeg >/dev/null || { echo "make-id3-seeds: ffmpeg is missing" >&2; exit 1; }
command -v id3v2 >/dev/null || { echo "make-id3-seeds: id3v2 is missing (package id3v2)" >&2; exit 1; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
tone() { ffmpeg -v error -y -f lavfi -i sine=frequency=440:duration=0.05:sample_rate=8000 -ac 1 "$@"; }
tone -c:a aac -b:a 16k -f adts -write_id3v2 1 "$tmp/tagged.aac"
tone -c:a flac "$tmp/tone.flac"
: > "$tmp/tagger.id3"
id3v2 -2 -t Zevud -a Zevud "$tmp/tagger.id3"
# ffmpeg's tag: its 10-byte header and the size its last four bytes give, seven bits each.
size=$(od -An -tu1 -j6 -N4 "$tmp/tagged.aac" | awk '{ print 10 + $1 * 2097152 + $2 * 16384 + $3 * 128 + $4 }')
head -c "$size" "$tmp/tagged.aac" > "$tmp/ffmpeg.id3"
cat "$tmp/tagger.id3" "$tmp/tagged.aac" > "$tmp/aac-behind-stacked-tags.aac"
{ cat "$tmp/tagger.id3"; head -c 100 /dev/zero; cat "$tmp/ffmpeg.id3"; head -c 20 /dev/zero; cat "$tmp/tone.flac"; } \
  > "$tmp/flac-behind-stacked-tags.flac"
for name in aac-behind-stacked-tags.aac flac-behind-stacked-tags.flac; do
  cp "$tmp/$name" fuzz/corpus/fuzz_soundfilecheck/
  { cat "$tmp/$name"; printf '\x03'; } > fuzz/corpus/fuzz_soundplatform/$name
done
ls -l fuzz/corpus/fuzz_soundfilecheck/*stacked* fuzz/corpus/fuzz_soundplatform/*stacked*
