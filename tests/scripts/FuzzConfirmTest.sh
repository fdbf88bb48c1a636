#!/usr/bin/env bash
# The second look of scripts/fuzz-all.sh at an input libFuzzer timed out on (scripts/fuzz-confirm.sh),
# over stand-in fuzz programs: one that blocks, one that loops, one that ends at once.
# Each verdict that keeps an input follows from what the stand-in does, however busy the machine;
# the one that dismisses the quick input has a minute for a program that does nothing.
set -u
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../../scripts/fuzz-confirm.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fails=0

stand_in() { # name body
  printf '#!/usr/bin/env bash\n%s\n' "$2" >"$work/$1"
  chmod +x "$work/$1"
}
stand_in blocks 'sleep 3'
stand_in loops 'python3 -c "
import time
while time.process_time() < 1.5: pass"'
stand_in quick 'exit 0'
: >"$work/input"

expect() { # kept|dismissed program limit
  local saw verdict=dismissed
  saw=$(zv_fuzz_confirm "$work/$2" "$work/input" "$3") && verdict=kept
  if [ "$verdict" = "$1" ]; then
    echo "ok: $2 (limit $3 s) $verdict; real, user, system, exit: $saw"
  else
    echo "FAILED: $2 (limit $3 s) $verdict, expected $1; real, user, system, exit: $saw"
    fails=$((fails + 1))
  fi
}
expect kept blocks 1
expect kept loops 1
expect dismissed quick 60
[ "$fails" = 0 ]
