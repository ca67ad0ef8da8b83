#!/usr/bin/env bash
# Does a headless run grow? Starts the rig, plays speech into its microphone in
# a loop, keeps a stand-in call application recording from it, runs
#   talvane --report FILE --no-panel
# for SECONDS (600 unless given) and prints the program's resident memory
# shortly after the start and at the end. Not part of CI: it takes minutes.
#
#   bench/soak-headless.sh [SECONDS]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${TALVANE_BUILD_DIR:-$root/build}
seconds=${1:-600}
program=$build/Talvane/talvane
[ -x "$program" ] || { echo "soak: build talvane first (scripts/run or cmake --build build --target talvane)" >&2; exit 1; }

export RIG_DIR=${TMPDIR:-/tmp}/talvane-soak-rig
rig=$root/tests/rig/rig.sh
eval "$("$rig" start)"
config=$RIG_DIR/soak-config
mkdir -p "$config"
report=$RIG_DIR/soak-report.jsonl
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
  "$rig" stop
}
trap cleanup EXIT

# Speech without end: the file again and again.
( while :; do paplay --device=usbmicfeed "$root/tests/data/speech.flac"; done ) >/dev/null 2>&1 &
pids+=($!)
app=$("$rig" app SoakCall usbmic)

rss() { awk '/^VmRSS:/ {print $2}' "/proc/$1/status"; }

XDG_CONFIG_HOME=$config "$program" --report "$report" --no-panel &
talvane=$!
pids+=($talvane)
sleep 10
start=$(rss "$talvane")
echo "soak: RSS after 10 s: $start kB"
sleep $((seconds > 10 ? seconds - 10 : 0))
end=$(rss "$talvane")
echo "soak: RSS after $seconds s: $end kB (change $((end - start)) kB, $(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.1f", (b - a) * 100 / a }') %)"
kill -TERM "$talvane"
wait "$talvane" && echo "soak: exit status 0" || echo "soak: exit status $?"
"$rig" end "$app"
echo "soak: $(wc -l <"$report") report lines"
