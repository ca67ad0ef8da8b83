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
# The server is PulseAudio, or PipeWire with its pulse server when
# TALVANE_RIG_SERVER=pipewire (then on a private session bus of its own, and
# without the machine's sound cards, cameras or Bluetooth).
#
# Devices: the microphone "usbmic" (USB Microphone, 48 kHz mono) and the
# default sink "speakers". Never touches the user's own sound server: every
# command talks to the rig's socket in $RIG_DIR.
set -euo pipefail

dir=${RIG_DIR:-${TMPDIR:-/tmp}/talvane-rig-shell}
server="unix:$dir/native"
export PULSE_SERVER=$server

# Everything below runs inside the rig's own directory, never the user's.
export HOME="$dir" XDG_RUNTIME_DIR="$dir" XDG_CONFIG_HOME="$dir/config" XDG_STATE_HOME="$dir/state" \
  PULSE_RUNTIME_PATH="$dir" PULSE_STATE_PATH="$dir" DBUS_SESSION_BUS_ADDRESS="unix:path=$dir/bus"

started() { echo "$1" >>"$dir/pids"; echo "$1"; }
daemon() { echo "$1" >>"$dir/server.pids"; }

# Waits up to 10 s for a command to succeed.
await() {
  for _ in $(seq 200); do "$@" >/dev/null 2>&1 && return 0; sleep 0.05; done
  return 1
}

failed() {
  echo "rig: $1; its log:" >&2
  cat "$2" >&2
  "$0" stop
  exit 1
}

devices=(
  "module-null-sink sink_name=speakers sink_properties=\"device.description='Speakers'\""
  "module-null-sink sink_name=usbmicfeed rate=48000 channels=1 sink_properties=\"device.description='usbmic feed'\""
)

start_pulseaudio() {
  {
    echo "load-module module-native-protocol-unix auth-anonymous=1 socket=$dir/native"
    for module in "${devices[@]}"; do echo "load-module $module"; done
    echo "load-module module-remap-source source_name=usbmic master=usbmicfeed.monitor rate=48000 channels=1 source_properties=\"device.description='USB Microphone'\""
    echo "set-default-sink speakers"
    echo "set-default-source usbmic"
  } >"$dir/rig.pa"
  pulseaudio -n --daemonize=no --system=false --exit-idle-time=-1 --disallow-exit \
    --use-pid-file=false --realtime=false --high-priority=false --log-target=stderr \
    -F "$dir/rig.pa" >"$dir/server.log" 2>&1 &
  daemon $!
  await pactl info || failed "the server did not start" "$dir/server.log"
  # Null sinks nobody asks for low latency render in 2-second blocks: keep one
  # low-latency recorder on each monitor and restart the sinks' clocks.
  for sink in speakers usbmicfeed; do
    parec --device=$sink.monitor --latency-msec=10 --raw /dev/null >/dev/null 2>&1 &
    echo $! >>"$dir/pids"
  done
  sleep 0.3
  for sink in speakers usbmicfeed; do pactl suspend-sink $sink 1; pactl suspend-sink $sink 0; done
}

start_pipewire() {
  # A session bus that starts no services, and a pulse server without the
  # stand-in sink the stock configuration adds while there is none.
  cat >"$dir/bus.conf" <<BUS
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=$dir/bus</listen>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
BUS
  mkdir -p "$dir/config/pipewire" "$dir/config/wireplumber/main.lua.d" "$dir/config/wireplumber/bluetooth.lua.d"
  cat >"$dir/config/pipewire/pipewire-pulse.conf" <<'CONF'
context.properties = { }
context.spa-libs = {
    audio.convert.* = audioconvert/libspa-audioconvert
    support.*       = support/libspa-support
}
context.modules = [
    { name = libpipewire-module-protocol-native }
    { name = libpipewire-module-client-node }
    { name = libpipewire-module-adapter }
    { name = libpipewire-module-metadata }
    { name = libpipewire-module-protocol-pulse args = { } }
]
pulse.properties = {
    server.address = [ "unix:native" ]
}
CONF
  printf 'alsa_monitor.enabled = false\nv4l2_monitor.enabled = false\nlibcamera_monitor.enabled = false\n' \
    >"$dir/config/wireplumber/main.lua.d/51-rig.lua"
  echo 'bluez_monitor.enabled = false' >"$dir/config/wireplumber/bluetooth.lua.d/51-rig.lua"

  dbus-daemon --config-file="$dir/bus.conf" --nofork --nopidfile >"$dir/bus.log" 2>&1 &
  daemon $!
  await test -S "$dir/bus" || failed "the session bus did not start" "$dir/bus.log"
  pipewire >"$dir/pipewire.log" 2>&1 &
  daemon $!
  await test -S "$dir/pipewire-0" || failed "pipewire did not start" "$dir/pipewire.log"
  wireplumber >"$dir/wireplumber.log" 2>&1 &
  daemon $!
  pipewire-pulse >"$dir/server.log" 2>&1 &
  daemon $!
  await pactl info || failed "the server did not start" "$dir/server.log"
  # Modules loaded through the pulse server live as long as it does.
  for module in "${devices[@]}"; do eval "pactl load-module $module" >/dev/null; done
  pactl load-module module-remap-source source_name=usbmic master=usbmicfeed.monitor channels=1 \
    "source_properties=\"device.description='USB Microphone' audio.rate=48000\"" >/dev/null
  # The session manager, which may still be starting, makes the defaults.
  defaults() {
    pactl set-default-sink speakers && pactl set-default-source usbmic &&
      [ "$(pactl get-default-source)" = usbmic ] && [ "$(pactl get-default-sink)" = speakers ]
  }
  await defaults || failed "the session manager did not take the default devices" "$dir/wireplumber.log"
}

case ${1:-} in
start)
  [ -f "$dir/server.pids" ] && while read -r pid; do kill -0 "$pid" 2>/dev/null && {
    echo "rig: already running in $dir" >&2; exit 1; }; done <"$dir/server.pids"
  rm -rf "$dir"; mkdir -p "$dir/config"
  case ${TALVANE_RIG_SERVER:-pulseaudio} in
    pulseaudio) start_pulseaudio ;;
    pipewire) start_pipewire ;;
    *) echo "rig: TALVANE_RIG_SERVER must be pulseaudio or pipewire" >&2; exit 64 ;;
  esac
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
  # The daemons in the reverse order of their start: the pulse server first,
  # the session bus last.
  [ -f "$dir/server.pids" ] && tac "$dir/server.pids" | while read -r pid; do
    kill -TERM "$pid" 2>/dev/null || continue
    for _ in $(seq 60); do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
  done
  rm -f "$dir/pids" "$dir/server.pids"
  ;;
*)
  echo "usage: rig.sh start|feed MIC FILE|app NAME MIC|end PID|stop" >&2
  exit 64
  ;;
esac
