#!/usr/bin/env bash
# Runs one Windows program under wine64 in a private Xvfb display: scripts/wine-test.sh <exe> [args...]
# Its exit code is the program's.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/wine-env.sh"
[ $# -ge 1 ] || { echo "usage: $0 program.exe [args...]" >&2; exit 2; }
zv_wine_start
trap zv_wine_stop EXIT
zv_wine_run "$@"
