# Sourced by scripts/fuzz-all.sh: the second look at an input that libFuzzer timed out on.
#   zv_fuzz_confirm program input limit-seconds
# Runs the input alone again (`program -runs=1 input`) and returns 0 when it is a finding: it does not
# end within ten times the limit, it uses the limit in processor time, or it takes the limit on the
# clock again although nothing else of the fuzzing run shares the machine now. The last is how an
# input that blocks (a wait without end or a long bound, not a loop) shows: it uses next to no
# processor time. An input that only passed its limit because the fuzzing run kept the machine busy
# ends quickly alone and returns 1. Prints what it saw: "<real> <user> <system> <exit code>".
zv_fuzz_confirm() { # program input limit-seconds
  local program=$1 input=$2 limit=$3 times rc real user sys
  times=$(mktemp)
  { TIMEFORMAT='%R %U %S'; time timeout "$((limit * 10))" "$program" -runs=1 "$input" >/dev/null 2>&1; } 2>"$times"
  rc=$?
  read -r real user sys <"$times"
  rm -f "$times"
  echo "$real $user $sys $rc"
  [ "$rc" = 124 ] && return 0
  awk -v limit="$limit" -v real="$real" -v user="$user" -v sys="$sys" \
    'BEGIN { exit !(user + sys >= limit || real >= limit) }'
}
