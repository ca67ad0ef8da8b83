#!/usr/bin/env bash
# The virtual audio rig from a shell, for demos and trying things by hand: the
# tests' own rig (the Rig class in Rig.hpp), run by the program talvane-rig,
# which `cmake --build build --target talvane-rig` builds (TALVANE_BUILD_DIR
# names another build folder).
#
#   eval "$(tests/rig/rig.sh start)"    # private server; exports PULSE_SERVER and RIG_DIR
#   tests/rig/rig.sh feed usbmic tests/data/speech.flac   # plays into the microphone, prints the pid
#   tests/rig/rig.sh app FakeCall usbmic                  # a stand-in call application, prints the pid
#   tests/rig/rig.sh end PID                              # ends something the rig started (SIGTERM:
#                                                         # a shell's background jobs ignore SIGINT)
#   tests/rig/rig.sh stop                                 # ends everything the rig started
#
# The server is PulseAudio, or PipeWire with its pulse server when
# TALVANE_RIG_SERVER=pipewire (then on a private session bus of its own, and
# without the machine's sound cards, cameras or Bluetooth).
#
# Devices: the microphone "usbmic" (USB Microphone, 48 kHz mono) and the
# default sink "speakers". Never touches the user's own sound server: every
# command talks to the rig's socket in $RIG_DIR, where its logs stay after stop.
set -euo pipefail

dir=${RIG_DIR:-${TMPDIR:-/tmp}/talvane-rig-shell}
root=$(cd "$(dirname "$0")/../.." && pwd)
program=${TALVANE_BUILD_DIR:-$root/build}/tests/talvane-rig

# Whether a process runs: one that ended but that nobody reaped yet (a
# container's init may reap nothing) has ended too.
running() { [ -r "/proc/$1/status" ] && ! grep -q '^State:[[:space:]]*Z' "/proc/$1/status" 2>/dev/null; }

built() {
  [ -x "$program" ] || { echo "rig: $program is not built (cmake --build build --target talvane-rig)" >&2; exit 1; }
}

# Starts in the background what the rig would run for `talvane-rig command
# FOLDER ARGS...`, inside the rig's folder and with its output going to LOG,
# and prints its pid.
run() {
  local log=$1 text
  local -a command
  shift
  built
  text=$("$program" command "$dir" "$@")
  mapfile -t command <<<"$text"
  "${command[@]}" >>"$log" 2>&1 &
  echo $! >>"$dir/pids"
  echo $!
}

case ${1:-} in
start)
  [ -f "$dir/server.pids" ] && while read -r pid; do running "$pid" && {
    echo "rig: already running in $dir" >&2; exit 1; }; done <"$dir/server.pids"
  built
  rm -rf "$dir"; mkdir -p "$dir"
  # The rig holds the server until `stop`, and says when it answers; it ends
  # what it started by itself when it cannot start.
  exec 3< <(exec "$program" start "$dir" </dev/null 2>"$dir/rig.log")
  echo $! >"$dir/server.pids"
  read -r ready <&3 || { echo "rig: the rig did not start; its log:" >&2; cat "$dir/rig.log" >&2; exit 1; }
  exec 3<&-
  echo "$ready"
  ;;
feed)
  [ $# -eq 3 ] || { echo "usage: rig.sh feed MIC FILE" >&2; exit 64; }
  run "$dir/play.log" feed "$2" "$3"
  ;;
app)
  [ $# -eq 3 ] || { echo "usage: rig.sh app NAME MIC" >&2; exit 64; }
  run "$dir/apps.log" app "$2" "$3"
  ;;
end)
  [ $# -eq 2 ] || { echo "usage: rig.sh end PID" >&2; exit 64; }
  grep -qx "$2" "$dir/pids" 2>/dev/null || { echo "rig: $2 was not started by the rig" >&2; exit 1; }
  kill -TERM "$2" 2>/dev/null || true
  ;;
stop)
  [ -f "$dir/pids" ] && while read -r pid; do kill -TERM "$pid" 2>/dev/null || true; done <"$dir/pids"
  # The rig ends its servers in the reverse order of their start before it
  # exits: the pulse server first, the session bus last.
  [ -f "$dir/server.pids" ] && while read -r pid; do
    kill -TERM "$pid" 2>/dev/null || continue
    for _ in $(seq 300); do running "$pid" || break; sleep 0.05; done
  done <"$dir/server.pids"
  rm -f "$dir/pids" "$dir/server.pids"
  ;;
*)
  echo "usage: rig.sh start|feed MIC FILE|app NAME MIC|end PID|stop" >&2
  exit 64
  ;;
esac
