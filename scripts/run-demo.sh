#!/usr/bin/env bash
# Builds the player and plays the demo game that the repository authors for itself (demo/, made by
# demo/make_demo.py).
#
# With a display ($DISPLAY set) the game opens in a window until it is closed. Without one it runs
# in a private Xvfb display and plays itself by key presses (xdotool): the game saves the screen of
# each of its stages (demo/stages.txt) as "Capture/<stage>.png" in its game folder, Data/; this
# script waits for each one (at most DEMO_STAGE_SECONDS seconds, 120 by default; the first stage
# also waits for a new Wine prefix), presses the keys that stage waits for, and at the end puts the
# stages' pictures into build/demo/<stage>.png and one contact sheet, build/demo/demo.png. It fails,
# naming the stage, when one is not reached in time or the game ends early.
#
# Each phase prints the time it took: packages, dependencies, builds, game (authoring it), wine (the
# display, the Wine prefix, made once, and its server), play and the contact sheet.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
cd "$here/.."
jobs=${JOBS:-$(nproc)}
export CCACHE_BASEDIR=$PWD CCACHE_NOHASHDIR=1

phase_start=$(date +%s)
run_start=$phase_start
# Prints how long the phase that just ended took.
phase() {
  local now
  now=$(date +%s)
  printf 'run-demo: %-13s %4d s\n' "$1" $((now - phase_start))
  phase_start=$now
}

bash scripts/setup.sh
phase "packages"
# Only what the demo needs: the 64-bit dependencies, the native tools that author, sound and pack
# the game, and the program.
ZEVUD_TRIPLES=x86_64-w64-mingw32 bash scripts/deps.sh
phase "dependencies"
cmake --preset native >/dev/null && cmake --build --preset native -j "$jobs" --target gamewriter gamepack wavegen
cmake --preset win64 >/dev/null && cmake --build --preset win64 -j "$jobs" --target Zevud
phase "builds"

demo=build/demo
game=$demo/game
mkdir -p "$demo"
# The game folder: the program beside its data, packed into Data.kiro (DEMO_LOOSE=1 keeps the
# loose Data folder instead).
rm -rf "$game"
build/native/gamewriter demo/demo.json "$game" >/dev/null
python3 scripts/make-game-sounds.py demo/demo.json "$game/Data" build/native/wavegen >/dev/null
if [ -z "${DEMO_LOOSE:-}" ]; then
  build/native/gamepack "$game/Data" "$game/Data.kiro" >/dev/null
  rm -rf "$game/Data"
fi
cp build/win64/Zevud.exe "$game/"
# The folder the game saves its stages' screens into.
mkdir -p "$game/Data/Capture"
phase "game"

. scripts/wine-env.sh
if [ -n "${DISPLAY:-}" ] && [ -z "${DEMO_HEADLESS:-}" ]; then
  export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  ZV_XVFB_PID=keep
  zv_wine_start
  ZV_XVFB_PID=
  trap zv_wine_stop EXIT
  (cd "$game" && "$ZV_WINE64" ./Zevud.exe -f Data)
  exit 0
fi

mapfile -t stages <demo/stages.txt
bound=${DEMO_STAGE_SECONDS:-120}
pid=
finish() {
  if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then kill "$pid" 2>/dev/null || true; fi
  [ -n "$pid" ] && { wait "$pid" 2>/dev/null || true; }
  zv_wine_stop
}
trap finish EXIT

# Stops with the reason, the last stage reached and what the game reported.
fail() {
  echo "run-demo: $1" >&2
  [ -n "$reached" ] && echo "run-demo: the last stage reached was $reached" >&2
  if [ -s "$game/Game_ErrorLog.txt" ]; then
    echo "run-demo: the game's error log ($game/Game_ErrorLog.txt):" >&2
    sed 's/^/  /' "$game/Game_ErrorLog.txt" >&2
  fi
  exit 1
}

window=
# The game's window, found once.
game_window() {
  [ -n "$window" ] || window=$(xdotool search --name 'Zevud Demo' 2>/dev/null | head -n 1) || true
  [ -n "$window" ]
}
# Presses (or with "down"/"up" holds or releases) a key in the game's window. The game reads a press
# once, in the frame that sees the key go down: it is held half a second, so that a slow frame on a
# loaded machine does not miss it.
key() { # key-name [down|up]
  game_window || fail "the game has no window to press $1 in"
  xdotool windowfocus --sync "$window" 2>/dev/null || xdotool windowfocus "$window" 2>/dev/null || true
  case "${2:-press}" in
    down) xdotool keydown "$1" ;;
    up) xdotool keyup "$1" ;;
    *) xdotool keydown "$1"; sleep 0.5; xdotool keyup "$1" ;;
  esac
}

# Waits until the game has saved the stage's screen, at most `seconds`.
await_stage() { # stage seconds
  local file="$game/Data/Capture/$1.png" limit=$(($(date +%s) + $2))
  while [ ! -s "$file" ]; do
    kill -0 "$pid" 2>/dev/null || fail "the game ended before the stage \"$1\""
    [ ! -s "$game/Game_ErrorLog.txt" ] || fail "the game reported an error before the stage \"$1\""
    [ "$(date +%s)" -lt "$limit" ] || fail "the game did not reach the stage \"$1\" within $2 s"
    sleep 0.2
  done
  reached=$1
  printf 'run-demo: stage %-10s at %4d s\n' "$1" $(($(date +%s) - phase_start))
}

reached=
zv_wine_start
phase "wine"
(cd "$game" && exec "$ZV_WINE64" ./Zevud.exe -f Data) &
pid=$!
for stage in "${stages[@]}"; do
  case "$stage" in
    *-title)
      # The first stage also waits for the program's start, and for a new Wine prefix.
      await_stage "$stage" $((bound * 3))
      key Return ;;
    *-map)
      # The player walks right along the path to the sage, who starts talking on touch.
      key Right down
      await_stage "$stage" "$bound"
      key Right up
      key Return ;;
    *-loaded)
      await_stage "$stage" "$bound"
      # Confirm ends the game with the end-game command.
      key Return ;;
    *-message|*-choice)
      await_stage "$stage" "$bound"
      key Return ;;
    *)
      await_stage "$stage" "$bound" ;;
  esac
done
limit=$(($(date +%s) + bound))
while kill -0 "$pid" 2>/dev/null; do
  [ "$(date +%s)" -lt "$limit" ] || fail "the game did not end within $bound s after its last stage"
  sleep 0.2
done
wait "$pid" && status=0 || status=$?
pid=
[ "$status" = 0 ] || fail "the game ended with exit code $status"
[ ! -s "$game/Game_ErrorLog.txt" ] || fail "the game reported errors"
phase "play"

shots=()
for stage in "${stages[@]}"; do
  cp "$game/Data/Capture/$stage.png" "$demo/$stage.png"
  shots+=(-label "${stage/-/ }" "$demo/$stage.png")
done
font=()
[ -f /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf ] && font=(-font /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf)
montage "${font[@]}" -background '#202030' -fill '#F0F0F0' -pointsize 18 -geometry 480x360+6+6 -tile 3x \
  "${shots[@]}" -depth 8 "$demo/demo.png"
phase "contact sheet"
echo "run-demo: the stages are in $demo/<stage>.png, the contact sheet in $demo/demo.png"
printf 'run-demo: %-13s %4d s\n' "in all" $(($(date +%s) - run_start))
