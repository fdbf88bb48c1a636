#!/usr/bin/env bash
# Builds the player and plays the demo game that the repository authors for itself.
# With a display ($DISPLAY set) the game opens in a window until it is closed. Without one it runs in a
# private Xvfb display for $DEMO_SECONDS seconds (default 8) and saves a picture of the screen to
# build/demo/screenshot.png.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
cd "$here/.."
jobs=${JOBS:-$(nproc)}
export CCACHE_BASEDIR=$PWD CCACHE_NOHASHDIR=1

bash scripts/setup.sh
# Only what the demo needs: the 64-bit dependencies, the two native tools that author and pack the
# game, and the program.
ZEVUD_TRIPLES=x86_64-w64-mingw32 bash scripts/deps.sh
cmake --preset native >/dev/null && cmake --build --preset native -j "$jobs" --target gamewriter gamepack
cmake --preset win64 >/dev/null && cmake --build --preset win64 -j "$jobs" --target Zevud

demo=build/demo
mkdir -p "$demo"
args=()
if [ -x build/native/gamewriter ] && [ -f demo/demo.json ]; then
  # The game folder: the program beside its data, packed into Data.kiro (DEMO_LOOSE=1 keeps the
  # loose Data folder instead).
  rm -rf "$demo/game"
  build/native/gamewriter demo/demo.json "$demo/game" >/dev/null
  if [ -z "${DEMO_LOOSE:-}" ] && [ -x build/native/gamepack ]; then
    build/native/gamepack "$demo/game/Data" "$demo/game/Data.kiro"
    rm -rf "$demo/game/Data"
  fi
  cp build/win64/Zevud.exe "$demo/game/"
  exe=$demo/game/Zevud.exe
  args=(-f Data)
else
  echo "run-demo: the demo game cannot be authored by this build yet; starting the bare player"
  exe=build/win64/Zevud.exe
fi

. scripts/wine-env.sh
if [ -n "${DISPLAY:-}" ] && [ -z "${DEMO_HEADLESS:-}" ]; then
  export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  ZV_XVFB_PID=keep
  zv_wine_start
  ZV_XVFB_PID=
  trap zv_wine_stop EXIT
  (cd "$(dirname "$exe")" && "$ZV_WINE64" "./$(basename "$exe")" "${args[@]}")
else
  zv_wine_start
  trap zv_wine_stop EXIT
  (cd "$(dirname "$exe")" && "$ZV_WINE64" "./$(basename "$exe")" "${args[@]}") &
  pid=$!
  sleep "${DEMO_SECONDS:-8}"
  import -window root "$demo/screenshot.png" 2>/dev/null && echo "run-demo: screen saved to $demo/screenshot.png"
  if kill -0 "$pid" 2>/dev/null; then kill "$pid" 2>/dev/null || true; fi
  wait "$pid" 2>/dev/null || true
fi
