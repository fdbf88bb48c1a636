#!/usr/bin/env bash
# Long libFuzzer runs of the fuzz targets, beyond the bounded replays CI runs.
#
#   scripts/fuzz-all.sh [seconds] [jobs] [fuzz_<name>...]
#
# Builds the targets in the `fuzz` preset (clang, libFuzzer, ASan and UBSan), then runs each named target (all of
# them when none is named) for `seconds` (default 90), `jobs` at a time (default: the cores less one).
# Each target grows its own corpus in build/fuzz/runs/corpus/<name> (kept between runs; the seeds
# of fuzz/corpus/<name> are read, never written), writes what it finds (crash-, leak-, timeout-,
# slow-unit- files) to build/fuzz/runs/found/<name>/ and its output to build/fuzz/runs/log/<name>.log.
# libFuzzer times an input on the clock: on a busy machine a quick input can pass its limit. Each
# timeout- and slow-unit- file is therefore run again alone and stays a finding only when it takes
# that long again (blocked or busy), or does not end; the others go to found/<name>/unconfirmed/.
# The last lines name every target that found something. Reproduce one by running
# build/fuzz/<name> with the file as its argument.
set -u
cd "$(dirname "$0")/.."
root=$PWD
seconds=${1:-90}
jobs=${2:-$(($(nproc) > 1 ? $(nproc) - 1 : 1))}
shift $(($# < 2 ? $# : 2))

if [ $# -gt 0 ]; then
  names=("$@")
else
  mapfile -t names < <(cd fuzz && ls fuzz_*.cpp | sed 's/\.cpp$//')
fi
cmake --preset fuzz >/dev/null || exit 1
cmake --build --preset fuzz --target "${names[@]}" || exit 1

runs=$root/build/fuzz/runs
mkdir -p "$runs/corpus" "$runs/found" "$runs/log"

# One target: absolute paths throughout, since some targets change into a game folder of their own.
run_one() {
  local name=$1
  mkdir -p "$runs/corpus/$name" "$runs/found/$name"
  timeout $((seconds + 120)) "$root/build/fuzz/$name" -max_total_time="$seconds" -timeout=25 \
    -rss_limit_mb=3000 -print_final_stats=1 -artifact_prefix="$runs/found/$name/" \
    "$runs/corpus/$name" "$root/fuzz/corpus/$name" >"$runs/log/$name.log" 2>&1
  echo "$name: exit $?"
}
export -f run_one
export root runs seconds
printf '%s\n' "${names[@]}" | xargs -P "$jobs" -I{} bash -c 'run_one {}'

# A timeout (25 s) or slow unit (libFuzzer's 10 s) stays a finding when the input, run alone again,
# still takes that long: on the clock (it blocks) or in processor time (it loops), or does not end.
. "$root/scripts/fuzz-confirm.sh"
for name in "${names[@]}"; do
  for file in "$runs/found/$name"/timeout-* "$runs/found/$name"/slow-unit-*; do
    [ -f "$file" ] || continue
    limit=25
    case $(basename "$file") in slow-unit-*) limit=10 ;; esac
    zv_fuzz_confirm "$root/build/fuzz/$name" "$file" "$limit" >/dev/null && continue
    mkdir -p "$runs/found/$name/unconfirmed"
    mv "$file" "$runs/found/$name/unconfirmed/"
    echo "$name: $(basename "$file") ended within ${limit} s alone: not a finding"
  done
  rmdir "$runs/found/$name/unconfirmed" 2>/dev/null
done

found=0
for name in "${names[@]}"; do
  if [ -n "$(ls -A "$runs/found/$name" 2>/dev/null | grep -v '^unconfirmed$')" ]; then
    echo "found by $name: $(ls "$runs/found/$name" | grep -v '^unconfirmed$' | tr '\n' ' ')"
    found=1
  fi
done
[ $found = 0 ] && echo "fuzz-all: ${#names[@]} targets ran ${seconds} s each and found nothing"
exit $found
