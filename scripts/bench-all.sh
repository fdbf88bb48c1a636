#!/usr/bin/env bash
# Every benchmark in one go, `runs` times, then one summary: each peer ratio, each overhead figure,
# each further ratio a program prints, and the frame figures (frames a second, processor time in
# cores, the pacing's share, frame intervals of each renderer; the start-up time to the first frame),
# one line per figure with its value from each run side by side. Run after the native build (and the
# win64 build for the Windows part, which is left out, saying so, when it is missing).
#   scripts/bench-all.sh [runs] [benchmark flags...]
# runs: how many times everything runs (1). Further arguments go to every native program, e.g.
# `--benchmark_repetitions=3 --benchmark_min_time=0.05` for a shorter run; without them each
# program keeps its own defaults. ZV_BENCH_CPUS=4-7 runs everything on those processors
# (the native programs by taskset, the Windows ones as scripts/bench-frames.sh does).
#
# What runs: every bench_* program of build/native; under wine64, scripts/bench-frames.sh
# (bench_demoframe, bench_conformance_fps) and the bench/win programs that print ratio lines and end
# within a minute or so: d3d11_present, d3d11_readback, d3d9_batch, d3d9_circles, d3d9_present,
# font, frameloop, gpu_filters, input, masks, pump, shaderpacks, soundoutput (the sound daemon of
# scripts/wine-env.sh is its device); and scripts/bench-soundplatform.sh, bench_soundplatform's
# three platform MP3 decoders on the win64 build's test file (sound-data/mp3-stereo44.mp3) against
# libmpg123 natively (build/native/mp3decode): those ratios compare two processes, the decoders under
# Wine and a native one, not two sides in one process; its ratios of each decoder's bounded way to
# its direct one are of one process. It is left out, saying so, when the file or mp3decode is
# missing.
#
# The raw output of each program lies in build/bench-results/<time>/run<N>/<program>.txt (a
# Windows one's in win-<program>.txt, bench-frames.sh's in frames.txt; standard error in .err),
# the exit codes and seconds in status.txt there, the summary in build/bench-results/<time>/summary.txt. A program that fails or runs out of time
# (ZV_BENCH_TIMEOUT seconds, 1800, for each program but bench-frames.sh's, which bound their own) is
# named in the summary and the rest go on.
set -uo pipefail
cd "$(dirname "$0")/.."
runs=${1:-1}
[ $# -gt 0 ] && shift
flags=("$@")
case $runs in '' | *[!0-9]* | 0) echo "usage: $0 [runs] [benchmark flags...]" >&2; exit 2 ;; esac
limit=${ZV_BENCH_TIMEOUT:-1800}
pin=()
[ -n "${ZV_BENCH_CPUS:-}" ] && pin=(taskset -c "$ZV_BENCH_CPUS")
win_programs=(bench_d3d11_present bench_d3d11_readback bench_d3d9_batch bench_d3d9_circles bench_d3d9_present
  bench_font bench_frameloop bench_gpu_filters bench_input bench_masks bench_pump bench_shaderpacks bench_soundoutput)

native=()
for p in build/native/bench_*; do [ -f "$p" ] && [ -x "$p" ] && native+=("$(basename "$p")"); done
[ ${#native[@]} -gt 0 ] || echo "bench-all: no native benchmarks in build/native (build the native preset)" >&2
windows=1
for p in bench_demoframe bench_conformance_fps Zevud "${win_programs[@]}"; do
  [ -f "build/win64/$p.exe" ] || windows=
done
[ -n "$windows" ] || echo "bench-all: no complete win64 build: the Windows benchmarks are left out" >&2
soundplatform=$windows
for f in build/win64/bench_soundplatform.exe build/win64/sound-data/mp3-stereo44.mp3 build/native/mp3decode; do
  [ -f "$f" ] || soundplatform=
done
[ -z "$windows" ] || [ -n "$soundplatform" ] ||
  echo "bench-all: no MP3 test file or no mp3decode: bench-soundplatform.sh is left out" >&2

results=build/bench-results/$(date -u +%Y%m%d-%H%M%S)
mkdir -p "$results"
echo "bench-all: $runs run(s), raw outputs in $results" >&2

# Runs one program, its output into files (never a pipe: the Wine server outlives a Windows program
# and would hold a pipe open); writes "<name> <exit code> <seconds>" to the run's status file.
measure() { # folder name command...
  local dir=$1 name=$2 start=$SECONDS rc
  shift 2
  "$@" >"$dir/$name.txt" 2>"$dir/$name.err"
  rc=$?
  echo "$name $rc $((SECONDS - start))" >>"$dir/status.txt"
  printf '  %-28s exit %3d %5d s\n' "$name" "$rc" "$((SECONDS - start))" >&2
  return $rc
}

# A Windows program ended by the time limit can leave Wine's service processes of the prefix behind
# (its server went with it): end those, in the checkout's prefix (scripts/wine-env.sh).
. scripts/wine-env.sh
WINEPREFIX=$(zv_wine_prefix_path)
end_wine_leftovers() { zv_wine_end_leftovers -9; }

for ((run = 1; run <= runs; run++)); do
  dir=$results/run$run
  mkdir -p "$dir"
  run_start=$SECONDS
  echo "bench-all: run $run of $runs" >&2
  for p in "${native[@]}"; do
    measure "$dir" "$p" timeout "$limit" "${pin[@]}" "build/native/$p" "${flags[@]}"
  done
  if [ -n "$windows" ]; then
    for p in "${win_programs[@]}"; do
      measure "$dir" "win-$p" timeout "$limit" "${pin[@]}" scripts/wine-test.sh "build/win64/$p.exe" ||
        end_wine_leftovers
    done
    if [ -n "$soundplatform" ]; then
      measure "$dir" win-bench_soundplatform timeout "$limit" "${pin[@]}" scripts/bench-soundplatform.sh ||
        end_wine_leftovers
    fi
    # bench-frames.sh bounds each of its programs itself (900 s).
    measure "$dir" frames scripts/bench-frames.sh || end_wine_leftovers
  fi
  echo "run $((SECONDS - run_start))" >>"$dir/status.txt"
  echo "bench-all: run $run took $((SECONDS - run_start)) s" >&2
done

python3 - "$results" "$runs" "${flags[*]:-}" >"$results/summary.txt" <<'PY'
import os, re, sys

results, runs, flags = sys.argv[1], int(sys.argv[2]), sys.argv[3] if len(sys.argv) > 3 else ''
ansi = re.compile(r'\x1b\[[0-9;]*m')
number = re.compile(r'^-?\d+(?:\.\d+)?$')
figures = {}   # label -> {run: value}
order = []     # labels in the order first seen
failures = []  # lines
notes = []     # suspicious figures


# The peer of a "<case>/Reference" by program and the start of the case's name (each program's
# header comment names them); a case not listed here is shown "vs its reference".
peers = {
    'archive': [('ReadAll', 'minizip'), ('', 'zlib')],
    'csmstring': [('', 'std::string')],
    'download': [('Download', 'libcurl'), ('Unzip', 'minizip')],
    'enginetext': [('IntToText', 'std::to_chars'), ('', 'iconv')],
    'font': [('Miss', 'FreeType')],
    'gfx_draw': [('MaskedSprite', 'pixman')],
    'graphfile': [('PNG', 'libpng')],
    'graphfilter': [('', 'pixman')],
    'imagedecode': [('PNG', 'libpng'), ('JPEG', 'libjpeg-turbo')],
    'memimg': [('', 'pixman')],
    'model_skin': [('', 'glm')],
    'pixelconvert': [('', 'pixman')],
    'softsound': [('Resample', 'libsamplerate'), ('Stretch', 'SoundTouch')],
    'theora': [('TheoraToXRGB', 'libswscale'), ('TheoraDecode', 'libtheora')],
    'translate': [('', 'std::unordered_map')],
    'yuvframe': [('', 'libswscale')],
}


# The yardstick of a "<case>/Bare" that is not a bare loop: the product's own work without what the
# case measures.
baselines = {
    'd3d11_state': 'every state sent (no cache)',
    'd3d9_state': 'every state sent (no cache)',
    'graphfile': 'the first load',
    'pixelconvert': "pixman's plain narrowing (no dithering)",
}


def peer_of(short, case):
    for start, name in peers.get(short, []):
        if case.startswith(start):
            return name
    return 'its reference'


def put(label, value, run):
    label = re.sub(r'\s+', ' ', label).strip()
    if label not in figures:
        figures[label] = {}
        order.append(label)
    figures[label][run] = value


def labelled_numbers(text):
    # "mean 0.97  p99 deviation (from frame 120) 1.67  CPU 0.95" -> [("mean", "0.97"), ...]
    out, words = [], []
    for token in text.split():
        bare = token.strip(';,:()')
        if number.match(bare) and '.' in bare:
            out.append((' '.join(words), bare))
            words = []
        else:
            words.append(token.strip(';,:'))
    return out


def native_lines(name, lines, run):
    short = name[len('bench_'):]
    section = None  # 'peer' or 'bare' inside a ratio table
    overhead_next = False
    for line in lines:
        s = line.strip()
        if s.startswith('Overhead figures:'):
            overhead_next = True
            continue
        if s.startswith('case (medians)'):
            section = 'bare' if overhead_next or s.endswith('share') else 'peer'
            overhead_next = False
            continue
        if section:
            m = re.match(r'^(\S.*?)\s+(\S+)\s+(\S+)\s+(\S+)$', s)
            if m and number.match(m.group(2)):
                case = re.sub(r'/min_time:[0-9.]+', '', m.group(1))
                if section == 'peer':
                    label = f'{short} {case} vs {peer_of(short, case)} (speed)'
                    if m.group(3) == '-':
                        if run == 1:
                            notes.append(f'{short} {case}: no peer, only its own speed')
                        continue
                else:
                    label = f'{short} {case} vs {baselines.get(short, "bare loop")} (speed, overhead)'
                put(label, m.group(4), run)
                continue
            section = None
        m = re.match(r'^(BM_\S+)\s+vs\s+(BM_\S+)\s+(\d+\.\d+)$', s)  # bench_charcode's own table
        if m:
            put(f'{short} {m.group(1)} vs {m.group(2)} (time)', m.group(3), run)
            continue
        m = re.match(r'^(.*?)[:;,]?\s+overhead against a bare loop (\d+(?:\.\d+)?)$', s)
        if m:  # bench_interpreter's lines: commands as ours / plain time, expansion as ours / scan speed
            head = m.group(1).split(':')[0] if ':' in m.group(1) else ' '.join(m.group(1).split()[:2])
            kind = 'speed' if head.startswith('expansion') else 'time'
            put(f'{short} {head} vs bare loop ({kind}, overhead)', m.group(2), run)
            continue
        m = re.match(r'^(overhead against a bare loop, )?(.+): (-?\d+(?:\.\d+)?)$', s)  # PrintRatio
        if m and not s.startswith('load average'):
            put(f'{short} {m.group(2)} (time' + (', overhead)' if m.group(1) else ')'), m.group(3), run)


def windows_lines(name, lines, run):
    short = 'win ' + name[len('bench_'):]
    header = []
    for line in lines:
        s = line.strip()
        if not s:
            continue
        if 'did not start' in s or 'did not end well' in s or 'did not play' in s or 'no figures' in s:
            failures.append(f'{name} (run {run}): {s}')
        if name == 'bench_gpu_filters':
            if s.startswith('filter '):
                header = s
                continue
            d = r'\s+(\d+\.\d+)'
            m = re.match(r'^(.*?)' + d * 5 + r'\s*(.*)$', s)
            if m and header:
                case = m.group(1) + (' ' + m.group(7) if m.group(7) else '')
                put(f'{short} {case}: software / Direct3D 11 (time)', m.group(4), run)
                put(f'{short} {case}: software / Direct3D 9 (time)', m.group(6), run)
            continue
        m = re.match(r'^ratio of mean \|error\| (.*?): (\d+\.\d+); of p99: (\d+\.\d+)$', s)  # bench_pump
        if m:
            put(f'{short} ratio {m.group(1)}: mean |error|', m.group(2), run)
            put(f'{short} ratio {m.group(1)}: p99 |error|', m.group(3), run)
            continue
        if name == 'bench_soundplatform':  # scripts/bench-soundplatform.sh's lines
            m = re.match(r'^(.+?): [\d.]+ ms .*\bratio (\d+(?:\.\d+)?)x$', s)
            r = re.match(r'^ratio (.+?) bounded / direct: (\d+\.\d+)$', s)
            if m:
                put(f'{short} {m.group(1)} / libmpg123 natively (time, another process)', m.group(2), run)
            elif r:
                put(f'{short} {r.group(1)}: bounded / direct (time, same process)', r.group(2), run)
            elif 'failed or did not finish' in s or 'not opened' in s:
                failures.append(f'{name} (run {run}): {s}')
            continue
        if name == 'bench_d3d9_circles' and re.match(r'^opaque\s', s):
            header = re.split(r'\s{2,}', s)
            continue
        m = re.match(r'^ratios? (.*?)\s*:\s*(.*)$', s)
        if m:
            pairs = labelled_numbers(m.group(2))
            for i, (what, value) in enumerate(pairs):
                if not what and len(pairs) > 1:
                    what = header[i] if i < len(header) else f'#{i + 1}'
                put(f'{short} ratio {m.group(1)}' + (f': {what}' if what else ''), value, run)
            continue
        m = re.match(r'^(.*?)\s*:.*\b(ratio[^0-9]*?)\s*(\d+(?:\.\d+)?)\)?\s*$', s)
        if m:
            put(f'{short} {m.group(1)}: {m.group(2).strip()}', m.group(3), run)


def frame_lines(lines, run):
    where = 'frames'
    for line in lines:
        s = line.rstrip()
        if s.startswith('-- the demo map'):
            where = 'demo map'
        elif s.startswith('-- the conformance game'):
            where = 'conformance game'
        elif s.startswith('-- start-up'):
            where = 'start-up'
        m = re.match(r'^(.+?)\s+([\d.]+) frames/s \(([\d.]+) drawn\) over [\d.]+ s; CPU ([\d.]+) cores '
                     r'\(game thread ([\d.]+): pacing ([\d.]+), present ([\d.]+)\), wineserver ([\d.]+); '
                     r'pacing share (\d+) %; interval median ([\d.]+) ms, p99 ([\d.]+) ms', s)
        if m:
            r = m.group(1)
            for what, g in (('frames/s', 2), ('drawn frames/s', 3), ('CPU cores', 4), ('pacing share %', 9),
                            ('interval median ms', 10), ('interval p99 ms', 11)):
                put(f'{where} {r}: {what}', m.group(g), run)
            continue
        m = re.match(r'^(.+?)\s+window ([\d.]+) s, first frame ([\d.]+) s', s)
        if m:
            put(f'start-up {m.group(1)}: to the window s', m.group(2), run)
            put(f'start-up {m.group(1)}: to the first frame s', m.group(3), run)
            continue
        if re.search(r'did not|cannot|no Zevud', s):
            failures.append(f'frames (run {run}): {s.strip()}')


run_seconds = {}
for run in range(1, runs + 1):
    folder = os.path.join(results, f'run{run}')
    if not os.path.isdir(folder):
        continue
    status = os.path.join(folder, 'status.txt')
    for line in open(status) if os.path.exists(status) else []:
        parts = line.split()
        if parts[0] == 'run':
            run_seconds[run] = parts[1]
        elif parts[1] != '0':
            why = 'ran out of time' if parts[1] == '124' else f'exit code {parts[1]}'
            failures.append(f'{parts[0]} (run {run}): {why} after {parts[2]} s, see {folder}/{parts[0]}.txt')
    for file in sorted(os.listdir(folder)):
        if not file.endswith('.txt') or file == 'status.txt':
            continue
        name = file[:-4]
        with open(os.path.join(folder, file), errors='replace') as f:
            lines = [ansi.sub('', l).replace('\r', '').rstrip('\n') for l in f]
        if name == 'frames':
            frame_lines(lines, run)
        elif name.startswith('win-'):
            windows_lines(name[len('win-'):], lines, run)
        else:
            native_lines(name, lines, run)

width = max((len(l) for l in order), default=0)
print(f'summary of {runs} run(s), one value per run ({results})')
print('native programs\' flags: ' + (flags or 'their own defaults'))
print('(speed): ours / the other, ours is faster above 1; (time): the first named / the second, the')
print('first is faster below 1; the Windows lines are as their programs print them. An overhead figure')
print('compares with a bare loop over the same data, not with a peer.')
print()
for label in order:
    values = [figures[label].get(r, '-') for r in range(1, runs + 1)]
    print(f'{label:<{width}}  ' + ' '.join(f'{v:>7}' for v in values))
    if any(v != '-' and float(v) == 0 for v in values):
        notes.append(f'{label}: a value of 0')
print()
print('seconds per run: ' + ' '.join(run_seconds.get(r, '-') for r in range(1, runs + 1)))
for line in failures:
    print('failed: ' + line)
for line in notes:
    print('look at: ' + line)
PY
cat "$results/summary.txt"
echo "bench-all: raw outputs and this summary in $results" >&2
