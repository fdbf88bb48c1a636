#!/usr/bin/env bash
# The frame benchmarks under wine64 in one run: bench_demoframe (the demo map on each renderer:
# frames a second, processor time in cores as the system counts it, the pacing's share of it, the
# frame intervals; then the start-up of Zevud.exe to its first frame) and bench_conformance_fps (the
# conformance game to its end on each renderer). Run after the win64 build.
#   scripts/bench-frames.sh [plays]       each renderer plays the demo `plays` times (1)
# ZV_BENCH_CPUS=2,3 runs everything (Xvfb, the Wine server, the programs) on those processors.
set -euo pipefail
cd "$(dirname "$0")/.."
plays=${1:-1}
for program in bench_demoframe bench_conformance_fps Zevud; do
  [ -f "build/win64/$program.exe" ] || { echo "bench-frames: build the win64 preset first ($program.exe)" >&2; exit 1; }
done
pin=()
[ -n "${ZV_BENCH_CPUS:-}" ] && pin=(taskset -c "$ZV_BENCH_CPUS")
out=$(mktemp)
trap 'rm -f "$out"' EXIT
status=0
for run in "bench_demoframe.exe $plays" "bench_conformance_fps.exe"; do
  set -- $run
  # Into a file, not a pipe: the Wine server outlives the program and would hold a pipe open.
  if ! timeout 900 "${pin[@]}" scripts/wine-test.sh "build/win64/$1" "${@:2}" >"$out" 2>/dev/null; then
    status=1
  fi
  tr -d '\r' <"$out"
done
exit $status
