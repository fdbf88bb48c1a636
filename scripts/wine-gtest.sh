# Sourced by test-all.sh: runs a GoogleTest program's suites under wine64, side by side in lanes.
#   wine_gtest exe [suites per process] [lanes]
# Adds to the caller's cases_passed, cases_failed, failed_cases and reruns; logs in $logdir/<exe>.
# Needs wine-env.sh, zv_wine_lane_prefixes for the number of lanes, and zv_wine_start (lane 1).
#
# Each test suite of win_tests.exe runs in a process of its own, as each test does natively under
# CTest: the media layer starts and ends once per process, and a suite must not see what another left
# behind. The portable suites of unit_tests.exe share a process, a few at a time: Wine's start and end
# cost more than most of them. A shared run that fails runs each of its suites alone.
#
# The processes run in lanes (zv_wine_lane_prefixes: each its own display, prefix, wineserver and
# sound daemon), the longest first by scripts/wine-suite-times.txt; each lane takes the next process
# not yet taken. The suites that list marks "alone" hold frame rates, key taps and sound to real
# time: lane 1 runs them first, one by one, while the other lanes wait to start. Each process's
# output and counts are kept apart and added up afterwards in the order of the program's own list,
# so the output is the same whatever lane ran what. Each process's
# time and CPU time go to <logs>/times.txt (seconds: wall, CPU of the program, lane, suites).
wine_gtest() { # exe [suites per process] [lanes]
  local exe=$1 per=${2:-1} lanes=${3:-1} name out suites rc=0 failed_suites=() i k batches=() order lane
  # Runs the cases that match $1 into $log; sets suite_rc, ok (the program's "[  PASSED  ] N tests.")
  # and failed, the names of the failed cases ("[  FAILED  ] Suite.Case (N ms)": the brief output
  # has no list).
  # A process's time limit only turns a hang into a failure: ten times what its suites are expected
  # to take (scripts/wine-suite-times.txt), at least half an hour. A case waits for what it is for,
  # each wait with its own cap (tests/windows/OutcomeWait.h), so a busy machine makes it slower,
  # never failed; a lower limit would fail it there.
  run_filter() { # gtest filter [suites whose expected time bounds the run]
    suite_rc=0
    local expected limit
    expected=$(zv_expected_seconds "$name" "${@:2}")
    limit=$((expected * 10 > 1800 ? expected * 10 : 1800))
    timeout "$limit" "$ZV_WINE64" "$exe" --gtest_brief=1 "--gtest_filter=$1" >"$log" 2>&1 || suite_rc=$?
    ok=$(tr -d '\r' <"$log" | sed -nE 's/^\[  PASSED  \] ([0-9]+) tests?\..*/\1/p' | tail -n 1)
    failed=$(tr -d '\r' <"$log" | sed -nE 's/^\[  FAILED  \] ([A-Za-z_][A-Za-z0-9_/.]*)(, .*| \(.*)?$/\1/p' | sort -u)
  }
  ending() { # how a run without failed cases ended: a crash or the time limit, before or after the
    # program's summary line (a crash at exit comes after it)
    local when=before
    [ -z "$ok" ] || when=after
    echo "ended with code $suite_rc $when its summary"
  }
  outcome() { # how a failed run ended
    if [ -n "$failed" ]; then echo "failed $(echo $failed)"; else ending; fi
  }
  run_alone() { # suite
    local suite=$1 suite_rc=0 log="$out/$1.log" ok failed case_name
    run_filter "$suite.*" "$suite"
    if [ "$suite_rc" != 0 ] && [ "$suite_rc" != 124 ]; then
      # A suite that failed (not at the time limit) runs once more: Wine, its display and its sound
      # server time things loosely on a loaded machine. The first log is kept and its end shown,
      # both runs are reported, and the second run decides.
      echo "$suite $(outcome) on its first run; the end of its log:"
      tail -n 15 "$log"
      mv "$log" "$out/$suite.first.log"
      reruns+=("$suite ($exe): $(outcome) on its first run")
      run_filter "$suite.*" "$suite"
    fi
    cases_passed=$((cases_passed + ${ok:-0}))
    for case_name in $failed; do
      cases_failed=$((cases_failed + 1)); failed_cases+=("$case_name ($exe)")
    done
    if [ "$suite_rc" != 0 ] && [ -z "$failed" ]; then
      # A crash or the time limit without a failed case: one failed case for the suite.
      cases_failed=$((cases_failed + 1)); failed_cases+=("$suite ($exe): $(ending)")
    fi
    if [ "$suite_rc" != 0 ]; then
      failed_suites+=("$suite"); rc=1
      grep -E 'Failure|FAILED|^\S+\.cpp:[0-9]+' "$log" | head -n 20
    fi
  }
  run_batch() { # index of the first suite
    local batch=("${suites[@]:$1:per}") suite_rc=0 log ok failed filter suite
    if [ ${#batch[@]} = 1 ]; then run_alone "${batch[0]}"; return; fi
    log="$out/shared-$(($1 / per + 1)).log"
    filter=$(printf '%s.*:' "${batch[@]}")
    run_filter "${filter%:}" "${batch[@]}"
    if [ "$suite_rc" = 0 ]; then cases_passed=$((cases_passed + ${ok:-0})); return; fi
    echo "${batch[*]}: $(outcome) sharing a process; each runs alone"
    reruns+=("${batch[*]} ($exe): $(outcome) sharing a process; each ran alone")
    for suite in "${batch[@]}"; do run_alone "$suite"; done
  }
  # A lane: takes the next batch no other lane took (mkdir is atomic), runs it with its output into
  # <logs>/.batch-K.out and what it adds to the counts into .batch-K.counts (bash to source).
  run_lane() { # lane number
    local k t0 t1 cpu0 cpu1
    for k in "${order[@]}"; do
      # The alone batches come first in the order: past them, the other lanes may start.
      [ -n "${alone_batch[k]:-}" ] || [ -e "$out/.alone-done" ] || touch "$out/.alone-done"
      mkdir "$out/.taken-$k" 2>/dev/null || continue
      cases_passed=0 cases_failed=0 failed_cases=() reruns=() failed_suites=() rc=0
      times >"$out/.times-$1"; cpu0=$(zv_cpu_seconds "$out/.times-$1")
      t0=$(date +%s.%N)
      run_batch "$k" >"$out/.batch-$k.out" 2>&1
      t1=$(date +%s.%N)
      times >"$out/.times-$1"; cpu1=$(zv_cpu_seconds "$out/.times-$1")
      {
        echo "cases_passed=\$((cases_passed + $cases_passed)) cases_failed=\$((cases_failed + $cases_failed))"
        [ "$rc" = 0 ] || echo "rc=$rc"
        [ ${#failed_cases[@]} = 0 ] || echo "failed_cases+=($(printf '%q ' "${failed_cases[@]}"))"
        [ ${#reruns[@]} = 0 ] || echo "reruns+=($(printf '%q ' "${reruns[@]}"))"
        [ ${#failed_suites[@]} = 0 ] || echo "failed_suites+=($(printf '%q ' "${failed_suites[@]}"))"
      } >"$out/.batch-$k.counts"
      awk -v t0="$t0" -v t1="$t1" -v c0="$cpu0" -v c1="$cpu1" -v lane="$1" -v names="${suites[*]:k:per}" \
        'BEGIN { printf "%7.1f %7.1f %2d %s\n", t1 - t0, c1 - c0, lane, names }' >>"$out/times.txt"
    done
  }
  name=$(basename "$exe")
  out="$logdir/$name"
  rm -rf "$out"; mkdir -p "$out"
  suites=($(zv_wine_run "$exe" --gtest_list_tests 2>/dev/null | tr -d '\r' | grep -E '^[A-Za-z_][A-Za-z0-9_/]*\.' | sed 's/\..*//'))
  [ ${#suites[@]} -gt 0 ] || { echo "$name: no test suites listed"; return 1; }
  for ((i = 0; i < ${#suites[@]}; i += per)); do batches+=("$i"); done
  local alone_batch=() alone_suites
  alone_suites=" $(zv_alone_suites "$name" | tr '\n' ' ') "
  for k in "${batches[@]}"; do
    for i in "${suites[@]:k:per}"; do [[ $alone_suites == *" $i "* ]] && alone_batch[k]=1; done
  done
  order=($(for k in "${batches[@]}"; do
    echo "${alone_batch[k]:-0} $(zv_expected_seconds "$name" "${suites[@]:k:per}") $k"
  done | sort -s -k1,1nr -k2,2nr | cut -d' ' -f3))
  [ "$lanes" -le ${#batches[@]} ] || lanes=${#batches[@]}
  [ "$lanes" -ge 1 ] || lanes=1
  # Lane 1 is this shell's display, prefix, server and sound daemon; the others start their own.
  # Every lane is a subshell: the counts it sets are its batches' alone.
  local pids=()
  for ((lane = 1; lane <= lanes; lane++)); do
    (
      if [ "$lane" = 1 ]; then
        trap 'touch "$out/.alone-done"' EXIT   # the other lanes wait for it, whatever ends this one
      else
        while [ ! -e "$out/.alone-done" ]; do sleep 1; done
        export ZEVUD_WINEPREFIX
        ZEVUD_WINEPREFIX=$(zv_wine_lane_prefix "$lane")
        ZV_XVFB_PID= ZV_WINESERVER_PID= ZV_PULSE_PID= ZV_PULSE_DIR= ZV_WINE_STARTED=
        zv_wine_start
        trap zv_wine_stop EXIT
      fi
      run_lane "$lane"
    ) &
    pids+=($!)
  done
  wait "${pids[@]}"
  for k in "${batches[@]}"; do
    if [ -f "$out/.batch-$k.counts" ]; then
      cat "$out/.batch-$k.out"
      . "$out/.batch-$k.counts"
    else
      # Its lane ended before it: one failed case for the process, as for a crash.
      echo "${suites[*]:k:per}: not run (its lane ended)"
      cases_failed=$((cases_failed + 1)); failed_cases+=("${suites[*]:k:per} ($exe): not run"); rc=1
    fi
  done
  rm -rf "$out"/.taken-* "$out"/.batch-* "$out"/.times-* "$out/.alone-done"
  echo "$name: ${#suites[@]} suites, ${#failed_suites[@]} failed${failed_suites[*]:+: ${failed_suites[*]}} (logs in $out)"
  return $rc
}
# The CPU seconds of a shell's children, from what `times` wrote (its second line, user and system:
# "0m1.500s 0m0.250s"). `times` runs in the shell itself: in a subshell of its own it counts nothing.
zv_cpu_seconds() { # file
  awk 'NR == 2 { for (i = 1; i <= NF; i++) { split($i, p, "m"); total += p[1] * 60 + p[2] } printf "%.2f\n", total }' "$1"
}
# The suites of a program that scripts/wine-suite-times.txt marks "alone" (a fourth field), one a line.
zv_alone_suites() { # program
  awk -v program="$1" '$1 == program && $4 == "alone" { print $2 }' "$(dirname "${BASH_SOURCE[0]}")/wine-suite-times.txt"
}
# A batch's expected time: its suites' seconds in scripts/wine-suite-times.txt ("program suite
# seconds"), 1 for a suite it does not name.
zv_expected_seconds() { # program suite...
  local program=$1; shift
  awk -v program="$program" -v list="$*" '
    BEGIN { n = split(list, names, " "); for (i = 1; i <= n; i++) want[names[i]] = 1 }
    FNR == NR && $1 == program && ($2 in want) { seconds[$2] = $3 }
    END { for (i = 1; i <= n; i++) total += (names[i] in seconds) ? seconds[names[i]] : 1; printf "%d\n", total }
  ' "$(dirname "${BASH_SOURCE[0]}")/wine-suite-times.txt"
}
