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

found=0
for name in "${names[@]}"; do
  if [ -n "$(ls -A "$runs/found/$name" 2>/dev/null)" ]; then
    echo "found by $name: $(ls "$runs/found/$name" | tr '\n' ' ')"
    found=1
  fi
done
[ $found = 0 ] && echo "fuzz-all: ${#names[@]} targets ran ${seconds} s each and found nothing"
exit $found
