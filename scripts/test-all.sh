#!/usr/bin/env bash
# Every test, as CI runs it: installs what is missing, builds the mingw dependencies (cached), builds
# three configurations (native with ASan+UBSan, win64, and win32's program), runs the native tests
# (unit tests and fuzz replays under the sanitizers) beside the Windows test programs under wine64,
# and after them, beside the Wine steps too, builds the unit tests with ThreadSanitizer and runs them.
# Ends with each step's time, the count of steps and the count of test cases (CTest's totals and each
# GoogleTest program's own); exits non-zero on any failure.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
cd "$here/.."
jobs=${JOBS:-$(nproc)}
# The compiler cache hits across clones in other folders. Its depend mode takes a compile's headers
# from the compiler's dependency file instead of running the preprocessor first: a miss (every
# compile of a run with an empty cache) costs what the compile alone costs, not some 10 % more.
export CCACHE_BASEDIR=$PWD CCACHE_NOHASHDIR=1 CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-5G} CCACHE_DEPEND=${CCACHE_DEPEND:-1}
logdir=build/test-logs
passed=0 failed=0 failures=()   # steps
phase_names=() phase_secs=()     # each step's time, printed at the end
cases_passed=0 cases_failed=0 failed_cases=() reruns=()

step() { # name command...
  local name=$1; shift
  local t0=$SECONDS
  echo "== $name"
  local rc=0
  "$@" || rc=$?
  record_step "$name" $((SECONDS - t0)) $rc
}
record_step() { # name seconds exit-code
  phase_names+=("$1"); phase_secs+=($2)
  if [ "$3" = 0 ]; then
    passed=$((passed + 1)); echo "== $1: ok ($2 s)"
  else
    failed=$((failed + 1)); failures+=("$1"); echo "== $1: FAILED ($2 s)"
  fi
}
need() { # a step that later steps cannot do without
  step "$@" || true
  if [ ${#failures[@]} -gt 0 ] && [ "${failures[-1]}" = "$1" ]; then
    # A dependency build still running (its own process group) ends with the run.
    [ -n "${deps_pid:-}" ] && kill -- "-$deps_pid" 2>/dev/null
    summary; exit 1
  fi
}
summary() {
  local i n width=6
  echo "time of each step:"
  for n in "${phase_names[@]}"; do [ ${#n} -gt $width ] && width=${#n}; done
  for i in "${!phase_names[@]}"; do printf '  %-*s %6d s\n' $width "${phase_names[i]}" "${phase_secs[i]}"; done
  printf '  %-*s %6d s\n' $width "in all" "$SECONDS"
  echo "steps: $passed ok, $failed failed${failures[*]:+ (${failures[*]})}"
  local c
  for c in "${failed_cases[@]}"; do echo "failed: $c"; done
  for c in "${reruns[@]}"; do echo "run again: $c"; done
  echo "tests: $cases_passed passed, $cases_failed failed"
}

# The one native build: the unit tests and fuzz replays under ASan and UBSan, the tools, the
# benchmarks (compiled and linked, not run) and the layers' link checks. Its shaderpack serves the
# Windows builds' shader packs, so they compile no host build of their own.
native=native-asan
# The unit tests again under ThreadSanitizer, for data races between the layer's threads (loads,
# sound, filter graphs, downloads); its CTest preset runs the unit tests alone and fails a group on
# any report (CMakePresets.json: TSAN_OPTIONS).
tsan=native-tsan
build() { # preset [build arguments]
  local preset=$1; shift
  local configure=()
  case $preset in win*) configure=(-DZV_HOST_TOOLS_BUILD="$PWD/build/$native") ;; esac
  cmake --preset "$preset" "${configure[@]}" >/dev/null && cmake --build --preset "$preset" -j "$jobs" "$@"
}
# The native tests run beside the Wine steps, which wait on Wine, its display and their games' real
# time for most of theirs and leave the cores idle. They take only what the Wine programs leave:
# Linux's idle class (SCHED_IDLE), whose processes run only on a core that nothing else wants and
# yield it at once, so that the Wine programs' frames, key taps and sound keep their timing (at nice
# 19 instead, the two longest real-time suites ran about 100 s longer each). After them, in the same
# class, the ThreadSanitizer build compiles its unit tests and runs them. Each stage's own time is
# taken when it ends.
lowest=(nice -n 19)
chrt --idle 0 true 2>/dev/null && lowest=(chrt --idle 0)
chain_stage() { # stage command...: output into $logdir/<stage>.log, "exit-code start end" into <stage>.end
  local stage=$1 t0=$SECONDS rc=0; shift
  "$@" >"$logdir/$stage.log" 2>&1 || rc=$?
  echo "$rc $t0 $SECONDS" >"$logdir/$stage.end"
  return $rc
}
native_tests_start() {
  rm -f "$logdir/ctest-$native.end" "$logdir/build-$tsan.end" "$logdir/ctest-$tsan.end"
  (
    chain_stage "ctest-$native" "${lowest[@]}" ctest --preset "$native" -j "$jobs" --output-on-failure
    chain_stage "build-$tsan" "${lowest[@]}" bash -c 'cmake --preset "$1" >/dev/null && cmake --build --preset "$1" -j "$2" --target unit_tests' \
      build "$tsan" "$jobs" &&
      chain_stage "ctest-$tsan" "${lowest[@]}" ctest --preset "$tsan" -j "$jobs" --output-on-failure
  ) &
  native_tests_pid=$!
}
native_tests_wait() { wait "$native_tests_pid"; native_tests_pid=; }
# A stage of the chain as a step of its own: its output, its own time, its cases (a CTest stage).
chain_report() { # name stage [preset whose CTest cases it ran]
  local rc t0 t1
  if ! read -r rc t0 t1 <"$logdir/$2.end" 2>/dev/null; then
    echo "== $1: did not run"
    record_step "$1" 0 1
    [ -n "${3:-}" ] && { cases_failed=$((cases_failed + 1)); failed_cases+=("$3: did not run"); }
    return
  fi
  if [ -n "${3:-}" ]; then
    cat "$logdir/$2.log"
    ctest_count "$3" "$logdir/$2.log" || rc=1
  elif [ "$rc" != 0 ]; then
    tail -n 50 "$logdir/$2.log"
  fi
  record_step "$1, own time" $((t1 - t0)) "$rc"
}
# CTest's own total ("N% tests passed, F tests failed out of T") and the names of the failed ones.
ctest_count() { # preset log
  local log=$2 total fails
  total=$(sed -nE 's/.*tests? failed out of ([0-9]+).*/\1/p' "$log" | tail -n 1)
  fails=$(sed -nE 's/.* ([0-9]+) tests? failed out of .*/\1/p' "$log" | tail -n 1)
  if [ -z "$total" ]; then
    cases_failed=$((cases_failed + 1)); failed_cases+=("$1: ctest printed no total")
    return 1
  fi
  cases_passed=$((cases_passed + total - fails)); cases_failed=$((cases_failed + fails))
  local case_name failed_tests
  failed_tests=$(sed -nE 's/^\s*[0-9]+ - (\S+) .*\((Failed|Timeout|SEGFAULT|Subprocess aborted|Exception|Not Run).*/\1/p' "$log")
  while read -r case_name; do
    case $case_name in ''|*'.*') ;; *) failed_cases+=("$1: $case_name") ;; esac
  done <<<"$failed_tests"
  # A program registered one test per group of suites, "Suite.*:Suite.*" (cmake/GTestSuites.cmake),
  # and lists its suites' numbers of cases and tests in <program>_suites.txt: CTest counted each
  # test once, these are its cases.
  local list suite cases test names n sum failed_in
  for list in build/"$1"/*_suites.txt; do
    [ -f "$list" ] || continue
    local tests=()
    local -A members=() counts=()
    while read -r suite cases test; do
      test=${test:-$suite.*}
      [ -n "${members[$test]+set}" ] || tests+=("$test")
      members[$test]+="$suite "; counts[$suite]=$cases
    done <"$list"
    for test in "${tests[@]}"; do
      if ! grep -qxF "$test" <<<"$failed_tests"; then
        if grep -qE "Test +#[0-9]+: $(sed 's/[.*]/\\&/g' <<<"$test") \.+ +Passed" "$log"; then
          sum=0
          for suite in ${members[$test]}; do sum=$((sum + ${counts[$suite]})); done
          cases_passed=$((cases_passed + sum - 1))
        fi
        continue
      fi
      # The failed cases, from the suites' output ("[  FAILED  ] Suite.Case (N ms)"); a suite without
      # any that printed its end ("[----------] N tests from Suite (M ms total)") passed.
      failed_in=0
      for suite in ${members[$test]}; do
        names=$(sed -nE "s#^\[  FAILED  \] (${suite}\.[A-Za-z0-9_/]+)(, .*| \(.*)?\$#\1#p" "$log" | sort -u)
        n=$(wc -w <<<"$names")
        if [ "$n" -gt 0 ]; then
          failed_in=$((failed_in + n)); cases_passed=$((cases_passed + ${counts[$suite]} - n))
          for case_name in $names; do failed_cases+=("$1: $case_name"); done
        elif grep -qE "^\[----------\] [0-9]+ tests? from ${suite} \(" "$log"; then
          cases_passed=$((cases_passed + ${counts[$suite]}))
        else
          failed_in=$((failed_in + 1)); failed_cases+=("$1: $suite.* ended before its summary")
        fi
      done
      if [ "$failed_in" = 0 ]; then
        # A sanitizer's report fails the process at its end, after its suites passed: the cases in
        # the reports' stacks (GoogleTest's Suite_Case_Test::TestBody) are its failed cases.
        for suite in ${members[$test]}; do
          names=$(grep -oE "(^|[^A-Za-z0-9_])${suite}_[A-Za-z0-9_]+_Test::TestBody" "$log" |
            sed -E "s/^.*${suite}_([A-Za-z0-9_]+)_Test::TestBody\$/${suite}.\1/" | sort -u)
          n=$(wc -w <<<"$names")
          failed_in=$((failed_in + n)); cases_passed=$((cases_passed - n))
          for case_name in $names; do failed_cases+=("$1: $case_name (sanitizer report)"); done
        done
      fi
      if [ "$failed_in" = 0 ]; then
        failed_in=1; failed_cases+=("$1: $test failed after its suites passed")
      fi
      cases_failed=$((cases_failed + failed_in - 1))
    done
    unset members counts
  done
}

mkdir -p "$logdir"
step "include cycles" python3 scripts/check-include-cycles.py
need setup bash scripts/setup.sh
. scripts/wine-env.sh
. scripts/wine-gtest.sh
# Lanes of Wine programs side by side (scripts/wine-gtest.sh). unit_tests.exe: one a core. Most of
# win_tests.exe's suites wait, but the ones that hold frame rates and sound to real time need the
# CPU while they wait (Zevud.exe and Mesa's drawing threads): beside another lane on two cores they
# saw a game at 32 frames a second and missed a key tap. scripts/wine-suite-times.txt marks them
# "alone": they run first, in one lane, and the other lanes start after them. win_tests.exe takes
# a lane for two cores, at least two. At most six: each lane past the first keeps a copy of the
# Wine prefix (some 700 MB).
unit_lanes=${ZV_UNIT_LANES:-$(( jobs < 6 ? jobs : 6 ))}
win_lanes=${ZV_WIN_LANES:-$(( jobs < 2 ? 1 : jobs < 4 ? 2 : jobs < 12 ? jobs / 2 : 6 ))}
wine_prefixes=$(( unit_lanes > win_lanes ? unit_lanes : win_lanes ))
# The Wine prefixes, the first and the lanes' copies, are made beside the builds: Wine's first start
# in a new prefix waits far more than it computes (some 20 s before the first Wine step otherwise).
( zv_wine_lane_prefixes "$wine_prefixes"; kill "$ZV_XVFB_PID" 2>/dev/null ) >"$logdir/wine-prefixes.log" 2>&1 &
wine_prefixes_pid=$!
# The mingw dependencies build while the native build compiles: only the Windows builds need them,
# and leave cores idle between their libraries.
# Its own time is taken when it ends (deps.end), not when the run waits for it.
rm -f "$logdir/deps.end"
deps_t0=$(date +%s)
setsid -w bash -c 'bash scripts/deps.sh; rc=$?; date +%s >"$1"; exit $rc' deps "$logdir/deps.end" \
  >"$logdir/deps.log" 2>&1 &
deps_pid=$!
deps_wait() { # deps' output and exit code; its own time, beside the native build, into the table
  local rc=0 own
  wait "$deps_pid" || rc=$?
  deps_pid=
  cat "$logdir/deps.log"
  own=$(( $(cat "$logdir/deps.end" 2>/dev/null || date +%s) - deps_t0 ))
  echo "deps: $own s from its start, beside the native build"
  phase_names+=("deps, own time"); phase_secs+=($own)
  return $rc
}
need "build $native" build $native
need "deps (wait)" deps_wait
need "build win64" build win64
# The 32-bit build is compiled and linked, never run: the program is all it needs.
step "build win32" build win32 --target Zevud
native_tests_start

# The prefixes ready (made beside the builds); a quick check when they were.
wait "$wine_prefixes_pid" || true
zv_wine_lane_prefixes "$wine_prefixes"
zv_wine_start
trap zv_wine_stop EXIT
step "wine unit_tests.exe" wine_gtest build/win64/unit_tests.exe 20 "$unit_lanes"
step "wine win_tests.exe" wine_gtest build/win64/win_tests.exe 1 "$win_lanes"
# Zevud.exe itself runs under win_tests.exe (ZevudProgram.*): on a written game, without data, with
# a damaged Game.dat and as a second instance.
zv_wine_stop
trap - EXIT
step "native tests (wait)" native_tests_wait
chain_report "$native tests" "ctest-$native" $native
chain_report "build $tsan" "build-$tsan"
chain_report "$tsan tests" "ctest-$tsan" $tsan

summary
[ "$failed" = 0 ] && [ "$cases_failed" = 0 ]
