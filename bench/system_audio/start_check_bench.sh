#!/usr/bin/env bash
# Many starts of the capture device while a call plays and two `nice -n 10` loops keep both cores
# busy, on a private PulseAudio or PipeWire server (see private_server.sh): how often a device
# delivers nothing at first.
#
#   bench/system_audio/start_check_bench.sh [BUILD_DIR] [pulseaudio|pipewire|both] [STARTS]
#
# Environment: LOAD (busy loops, 2), FRESH_MIC (see start_check_bench.cpp), MIC (the default
# microphone: fakemic44, the default, on a clock of its own, or fakemic),
# PEMVIRA_BENCH_STUCK_HOOK (see start_check_bench.cpp).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build/default}
choice=${2:-both}
starts=${3:-200}
bench=$build/bench/system_audio/start-check-bench
[[ -x $bench ]] || { echo "build $bench first" >&2; exit 2; }
LOAD=${LOAD:-2}
MIC=${MIC:-fakemic44}

source "$root/bench/system_audio/private_server.sh"
trap 'stop_background; cleanup' EXIT
trap "exit 130" INT TERM

for kind in $(server_kinds "$choice"); do
  start_server "$kind"
  feed=micfeed
  [[ $MIC == fakemic44 ]] && feed=micfeed44
  pactl set-default-source "$MIC"
  for _ in $(seq 100); do [[ $(pactl get-default-source) == "$MIC" ]] && break; sleep 0.05; done
  # The call: both sides play all along, so that their graphs run when each device is built.
  pacat --raw --latency-msec=20 -d speakers --rate=48000 --channels=2 </dev/urandom >/dev/null 2>&1 &
  background+=($!)
  pacat --raw --latency-msec=20 -d "$feed" --rate=48000 --channels=1 </dev/urandom >/dev/null 2>&1 &
  background+=($!)
  start_load
  printf '\n===== %s (%s), microphone %s, %s starts, %s busy loops =====\n' "$kind" \
    "$(pactl info | sed -n 's/^Server Name: //p')" "$MIC" "$starts" "$LOAD"
  "$bench" "$starts" 2>&1 | grep -v "^\[pemvira\]" || echo "start-check-bench failed"
  stop_background
  stop_server
done
