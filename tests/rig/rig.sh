#!/usr/bin/env bash
# The virtual audio rig from a shell, for demos and trying things by hand (the
# tests use the Rig class in Rig.hpp, which sets up the same devices).
#
#   eval "$(tests/rig/rig.sh start)"    # private server; exports PULSE_SERVER and RIG_DIR
#   tests/rig/rig.sh feed usbmic tests/data/speech.flac   # plays into the microphone, prints the pid
#   tests/rig/rig.sh app FakeCall usbmic                  # a stand-in call application, prints the pid
#   tests/rig/rig.sh end PID                              # ends something the rig started (SIGTERM:
#                                                         # a shell's background jobs ignore SIGINT)
#   tests/rig/rig.sh stop                                 # ends everything the rig started
#
# Devices: the microphone "usbmic" (USB Microphone, 48 kHz mono) and the
# default sink "speakers". Never touches the user's own sound server: every
# command talks to the rig's socket in $RIG_DIR.
set -euo pipefail

dir=${RIG_DIR:-${TMPDIR:-/tmp}/talvane-rig-shell}
server="unix:$dir/native"
export PULSE_SERVER=$server

# Everything below runs inside the rig's own directory, never the user's.
export HOME="$dir" XDG_RUNTIME_DIR="$dir" XDG_CONFIG_HOME="$dir/config" PULSE_RUNTIME_PATH="$dir" PULSE_STATE_PATH="$dir"

started() { echo "$1" >>"$dir/pids"; echo "$1"; }

case ${1:-} in
start)
  [ -e "$dir/server.pid" ] && kill -0 "$(cat "$dir/server.pid")" 2>/dev/null && {
    echo "rig: already running in $dir" >&2; exit 1; }
  rm -rf "$dir"; mkdir -p "$dir/config"
  cat >"$dir/rig.pa" <<PA
load-module module-native-protocol-unix auth-anonymous=1 socket=$dir/native
load-module module-null-sink sink_name=speakers sink_properties="device.description='Speakers'"
load-module module-null-sink sink_name=usbmicfeed rate=48000 channels=1 sink_properties="device.description='usbmic feed'"
load-module module-remap-source source_name=usbmic master=usbmicfeed.monitor channels=1 source_properties="device.description='USB Microphone'"
set-default-sink speakers
set-default-source usbmic
PA
  pulseaudio -n --daemonize=no --system=false --exit-idle-time=-1 --disallow-exit \
    --use-pid-file=false --realtime=false --high-priority=false --log-target=stderr \
    -F "$dir/rig.pa" >"$dir/server.log" 2>&1 &
  echo $! >"$dir/server.pid"
  for _ in $(seq 100); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
  pactl info >/dev/null 2>&1 || { echo "rig: the server did not start; its log:" >&2; cat "$dir/server.log" >&2; exit 1; }
  # Null sinks nobody asks for low latency render in 2-second blocks: keep one
  # low-latency recorder on each monitor and restart the sinks' clocks.
  for sink in speakers usbmicfeed; do
    parec --device=$sink.monitor --latency-msec=10 --raw /dev/null >/dev/null 2>&1 &
    echo $! >>"$dir/pids"
  done
  sleep 0.3
  for sink in speakers usbmicfeed; do pactl suspend-sink $sink 1; pactl suspend-sink $sink 0; done
  echo "export PULSE_SERVER=$server RIG_DIR=$dir"
  ;;
feed)
  [ $# -eq 3 ] || { echo "usage: rig.sh feed MIC FILE" >&2; exit 64; }
  paplay --device="$2feed" "$3" >>"$dir/play.log" 2>&1 &
  started $!
  ;;
app)
  [ $# -eq 3 ] || { echo "usage: rig.sh app NAME MIC" >&2; exit 64; }
  parecord --device="$3" --client-name="$2" --property=application.name="$2" --latency-msec=20 /dev/null \
    >>"$dir/apps.log" 2>&1 &
  started $!
  ;;
end)
  [ $# -eq 2 ] || { echo "usage: rig.sh end PID" >&2; exit 64; }
  grep -qx "$2" "$dir/pids" 2>/dev/null || { echo "rig: $2 was not started by the rig" >&2; exit 1; }
  kill -TERM "$2" 2>/dev/null || true
  ;;
stop)
  [ -f "$dir/pids" ] && while read -r pid; do kill -TERM "$pid" 2>/dev/null || true; done <"$dir/pids"
  [ -f "$dir/server.pid" ] && kill -TERM "$(cat "$dir/server.pid")" 2>/dev/null || true
  rm -f "$dir/pids" "$dir/server.pid"
  ;;
*)
  echo "usage: rig.sh start|feed MIC FILE|app NAME MIC|end PID|stop" >&2
  exit 64
  ;;
esac
