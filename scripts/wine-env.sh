# Sourced by the scripts that run Windows programs: a private Xvfb display, a private Wine prefix
# and one persistent wineserver, so that each program starts in a fraction of a second, and a
# private PulseAudio daemon with two null sinks that Wine's sound plays into.
#   zv_wine_start   sets DISPLAY, WINEPREFIX, WINEDEBUG, WINEDLLOVERRIDES; starts Xvfb and wineserver;
#                   starts the sound daemon (zv_pulse_start)
#   zv_wine_run     runs a program with wine64 (arguments passed through), returns its exit code
#   zv_wine_stop    stops the wineserver, the sound daemon and Xvfb this shell started
ZV_WINE64=${ZV_WINE64:-/usr/lib/wine/wine64}
[ -x "$ZV_WINE64" ] || ZV_WINE64=$(command -v wine64 || echo wine64)

# The checkout's Wine prefix. One prefix per checkout: two checkouts testing at once must not share
# (and stop) one wineserver.
zv_wine_prefix_path() {
  local tag
  tag=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd | sha256sum | cut -c1-8)
  echo "${ZEVUD_WINEPREFIX:-$HOME/.cache/zevud-wine-$tag}"
}

# Sets WINEPREFIX and the rest of Wine's environment, starts Xvfb (DISPLAY); makes the prefix when
# it is missing.
zv_wine_prefix() {
  export WINEPREFIX
  WINEPREFIX=$(zv_wine_prefix_path)
  export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINEARCH=win64
  if [ -z "${ZV_XVFB_PID:-}" ]; then
    # Xvfb takes the first free display itself (-displayfd): displays chosen by looking for a free
    # one first were taken twice when lanes or checkouts started at once. It writes the number
    # when it is ready.
    local chosen i
    chosen=$(mktemp)
    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$chosen" >/dev/null 2>&1 &
    ZV_XVFB_PID=$!
    for i in $(seq 1 200); do [ -s "$chosen" ] && break; sleep 0.05; done
    export DISPLAY=":$(tr -d '[:space:]' <"$chosen")"
    rm -f "$chosen"
  fi
  mkdir -p "$WINEPREFIX"
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    echo "wine: creating the prefix $WINEPREFIX" >&2
    "$ZV_WINE64" wineboot -i >/dev/null 2>&1 || true
    wineserver -w >/dev/null 2>&1 || true     # let the set-up's own server end first
  fi
}

# Lanes run Windows programs side by side, each with its own display, prefix, wineserver and sound
# daemon (zv_wine_start in a subshell with ZEVUD_WINEPREFIX set to the lane's prefix). Lane 1 is the
# checkout's prefix; lanes 2..N are copies of it, made once (Wine's first start is paid once) and
# made again when the checkout's prefix was made anew. Call before zv_wine_start: no server may be
# writing the prefix while it is copied. Prints nothing; the lane's prefix is zv_wine_lane_prefix N.
zv_wine_lane_prefixes() { # number of lanes
  local base lane from
  zv_wine_prefix
  base=$WINEPREFIX
  from=$(stat -c '%i %W' "$base")
  for ((lane = 2; lane <= $1; lane++)); do
    local copy
    copy=$(zv_wine_lane_prefix "$lane")
    [ "$(cat "$copy/zevud-lane-of" 2>/dev/null)" = "$from" ] && continue
    rm -rf "$copy" "$copy.new"
    cp -a "$base" "$copy.new" && echo "$from" >"$copy.new/zevud-lane-of" && mv "$copy.new" "$copy"
  done
}
zv_wine_lane_prefix() { # lane number
  if [ "$1" = 1 ]; then echo "$WINEPREFIX"; else echo "$WINEPREFIX-lane$1"; fi
}

zv_wine_start() {
  zv_wine_prefix
  # One persistent wineserver in the foreground of a background job, so it is known by its process id.
  # Its socket lies in a folder of /tmp named after the prefix's device and inode.
  local server i
  server=$(printf 'server-%x-%x' $(stat -c '%d %i' "$WINEPREFIX"))
  zv_wine_unlink_japanese_font "$server"
  if ! compgen -G "/tmp/*wine*/$server/socket" >/dev/null; then
    wineserver -f -p >/dev/null 2>&1 &
    ZV_WINESERVER_PID=$!
    for i in $(seq 1 200); do compgen -G "/tmp/*wine*/$server/socket" >/dev/null && break; sleep 0.05; done
  fi
  zv_wine_unmanaged_windows
  zv_pulse_start
  ZV_WINE_STARTED=1
}

# Xvfb runs no window manager, but Wine's X11 driver hands a program's windows to one ("managed")
# and, each time such a window is hidden or closed, waits 2 s for a window manager to withdraw it
# ("wait_for_withdrawn_state ... wait timed out"): every message box and every end of a program cost
# 2 s more. Unmanaged windows are placed and hidden by Wine itself. Set once in the prefix, with
# its server running (it saves the change when it ends).
zv_wine_unmanaged_windows() {
  grep -A3 -F '[Software\\Wine\\X11 Driver]' "$WINEPREFIX/user.reg" 2>/dev/null | grep -qF '"Managed"="N"' && return 0
  "$ZV_WINE64" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f >/dev/null 2>&1 || true
}

# A PulseAudio daemon of this shell alone: its runtime folder is private (mode 700), it is known by
# its process id, and PULSE_SERVER points Wine's sound (and parec, pactl) at it. Two null sinks,
# ZEVUD_SOUND_SINK the default and ZEVUD_SOUND_SINK2 for a change of the default device; the sound
# tests record a sink's monitor with parec. Without pulseaudio nothing starts and only the tests
# that record fail (they name the missing daemon).
zv_pulse_start() {
  [ -z "${ZV_PULSE_PID:-}" ] || return 0
  command -v pulseaudio >/dev/null 2>&1 || return 0
  local dir i
  dir=$(mktemp -d /tmp/zevud-pulse.XXXXXX) || return 0
  chmod 700 "$dir"
  XDG_RUNTIME_DIR=$dir pulseaudio --daemonize=no --exit-idle-time=-1 -n --use-pid-file=no --disable-shm=yes \
    --load="module-null-sink sink_name=zevud_out" --load="module-null-sink sink_name=zevud_other" \
    --load="module-native-protocol-unix auth-anonymous=1" >"$dir/daemon.log" 2>&1 &
  ZV_PULSE_PID=$!
  ZV_PULSE_DIR=$dir
  for i in $(seq 1 100); do [ -S "$dir/pulse/native" ] && break; sleep 0.05; done
  if [ -S "$dir/pulse/native" ]; then
    export PULSE_SERVER="unix:$dir/pulse/native" ZEVUD_SOUND_SINK=zevud_out ZEVUD_SOUND_SINK2=zevud_other
  else
    echo "wine: the sound daemon did not start (see $dir/daemon.log)" >&2
  fi
}

zv_pulse_stop() {
  if [ -n "${ZV_PULSE_PID:-}" ]; then
    kill "$ZV_PULSE_PID" 2>/dev/null || true
    wait "$ZV_PULSE_PID" 2>/dev/null || true
    rm -rf "$ZV_PULSE_DIR"
  fi
  ZV_PULSE_PID= ZV_PULSE_DIR=
  unset PULSE_SERVER ZEVUD_SOUND_SINK ZEVUD_SOUND_SINK2
}

# The test prefix is a user's prefix: no font links. (An earlier version of this script linked
# Debian's IPA Gothic behind Wine's dialog fonts and the player's default faces, which made every
# face draw Japanese and hid that the player asked for faces Wine does not have; the player now
# chooses a face with the glyphs itself.) A link such a version left in a prefix is taken out again.
zv_wine_unlink_japanese_font() { # server-folder-name
  local reg face running=
  grep -qi 'ipag\.ttf,IPAGothic' "$WINEPREFIX/system.reg" 2>/dev/null || return 0
  reg="$WINEPREFIX/zevud-japanese-font-unlink.reg"
  # A .reg file of version 5 is UTF-16LE with its byte-order mark; "name"=- deletes a value.
  {
    printf '\xff\xfe'
    {
      printf 'Windows Registry Editor Version 5.00\r\n\r\n'
      printf '[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows NT\\CurrentVersion\\FontLink\\SystemLink]\r\n'
      for face in "Tahoma" "Tahoma Bold" "Microsoft Sans Serif" "Segoe UI" "Lucida Sans Unicode" "MS UI Gothic" "Meiryo"; do
        printf '"%s"=-\r\n' "$face"
      done
    } | iconv -f UTF-8 -t UTF-16LE
  } >"$reg"
  # A server already running takes the change (and saves it when it ends); else let the one that
  # regedit starts end, so that the change is saved before the persistent server starts.
  compgen -G "/tmp/*wine*/$1/socket" >/dev/null && running=1
  "$ZV_WINE64" regedit /S "$reg" >/dev/null 2>&1 || true
  [ -n "$running" ] || wineserver -w >/dev/null 2>&1 || true
  rm -f "$reg" "$WINEPREFIX/zevud-japanese-font.reg"
}

zv_wine_run() {
  "$ZV_WINE64" "$@"
}

# Ends the Windows programs and Wine's own processes of the prefix WINEPREFIX names (by their
# environment), never a shell that merely exported the prefix; a signal for kill may be given.
zv_wine_end_leftovers() { # [signal]
  local p
  for p in $(grep -lsz "^WINEPREFIX=$WINEPREFIX\$" /proc/[0-9]*/environ 2>/dev/null | cut -d/ -f3); do
    # A process may end during this walk: its cmdline is then gone, which is no news.
    { tr '\0' ' ' <"/proc/$p/cmdline"; } 2>/dev/null | grep -qiE '\.exe|wine' && kill ${1:+"$1"} "$p" 2>/dev/null || true
  done
}

zv_wine_stop() {
  if [ -n "${ZV_WINESERVER_PID:-}" ]; then
    wineserver -k >/dev/null 2>&1 || true     # ends the programs of this prefix, then the server
    kill "$ZV_WINESERVER_PID" 2>/dev/null || true
    wait "$ZV_WINESERVER_PID" 2>/dev/null || true
  fi
  # Wine's own service processes of this prefix can outlive their server: end them too.
  [ -z "${ZV_WINE_STARTED:-}" ] || zv_wine_end_leftovers
  zv_pulse_stop
  if [ -n "${ZV_XVFB_PID:-}" ]; then
    kill "$ZV_XVFB_PID" 2>/dev/null || true
    wait "$ZV_XVFB_PID" 2>/dev/null || true
  fi
  ZV_XVFB_PID= ZV_WINESERVER_PID= ZV_WINE_STARTED=
}
