#!/usr/bin/env bash
# MP3 to PCM through the platform decoders (bench/win/bench_soundplatform.exe under wine64, one
# process per decoder, each bounded in time) against libmpg123 natively (build/native/mp3decode
# --time) on the same file, in one run; prints each time and its ratio to libmpg123's, and each
# decoder's ratio of its bounded way to its direct one (measured in its own process). Run after the
# native and win64 builds.
#   scripts/bench-soundplatform.sh [file.mp3] [runs]
set -euo pipefail
cd "$(dirname "$0")/.."
file=${1:-build/win64/sound-data/mp3-stereo44.mp3}
runs=${2:-5}
[ -x build/native/mp3decode ] || { echo "bench-soundplatform: build the native preset first" >&2; exit 1; }
[ -f build/win64/bench_soundplatform.exe ] || { echo "bench-soundplatform: build the win64 preset first" >&2; exit 1; }
abs=$(cd "$(dirname "$file")" && pwd)/$(basename "$file")
native=$(build/native/mp3decode "$abs" --time "$runs")
echo "libmpg123 (native): $native ms"
out=$(mktemp)
trap 'rm -f "$out"' EXIT
for way in acm graph mf; do
  # Into a file, not a pipe: the Wine server outlives the program and would hold a pipe open.
  if ! timeout 300 scripts/wine-test.sh build/win64/bench_soundplatform.exe "Z:$abs" "$way" "$runs" >"$out" 2>/dev/null; then
    echo "$way: failed or did not finish in 300 s"
    continue
  fi
  tr -d '\r' <"$out" | while IFS= read -r line; do
    case "$line" in
      *" ms "*) ms=${line#*: }; ms=${ms%% ms*}
                echo "$line  ratio $(awk -v a="$ms" -v b="$native" 'BEGIN { printf "%.1f", a / b }')x" ;;
      *) echo "$line" ;;
    esac
  done
done
