#!/usr/bin/env bash
# Runs pulse-capture-bench against a private PulseAudio and a private PipeWire server (pipewire,
# pipewire-pulse and WirePlumber on a private session bus), each in a temporary XDG_RUNTIME_DIR
# with null sinks standing in for speakers and microphone.
#
#   bench/system_audio/pulse_bench.sh [BUILD_DIR] [pulseaudio|pipewire|both]
#
# Environment: ROUNDS (timing rounds, 10), BURSTS (bursts per latency path, 8), LATENCIES (the
# loopback targets to try, "60 40 30 20"), CPU_SECONDS (window length, 10), FOLLOW_ROUNDS (default
# output switches, 10), PARTS (what to run, "timing latency cpu follow release cpu-follow").
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build/default}
choice=${2:-both}
bench=$build/bench/system_audio/pulse-capture-bench
[[ -x $bench ]] || { echo "build $bench first" >&2; exit 2; }
ROUNDS=${ROUNDS:-10}
BURSTS=${BURSTS:-8}
LATENCIES=${LATENCIES:-60 40 30 20}
CPU_SECONDS=${CPU_SECONDS:-10}
FOLLOW_ROUNDS=${FOLLOW_ROUNDS:-10}
PARTS=${PARTS:-timing latency cpu follow release cpu-follow}

source "$root/bench/system_audio/private_server.sh"
trap cleanup EXIT
trap "exit 130" INT TERM

for kind in $(server_kinds "$choice"); do
  start_server "$kind"
  printf '\n===== %s (%s) =====\n' "$kind" "$(pactl info | sed -n 's/^Server Name: //p')"
  for part in $PARTS; do
    case $part in
      timing) "$bench" timing "$ROUNDS" 2>/dev/null ;;
      latency)
        for latency in $LATENCIES; do
          "$bench" latency "$latency" "$BURSTS" 2>/dev/null
          if [[ $kind == pulseaudio ]]; then
            grep -ah "underruns" "$RT/pulseaudio.log" | sed 's/^/  server log: /' | tail -3 || true
            : >"$RT/pulseaudio.log"
          fi
        done
        ;;
      cpu) "$bench" cpu "$CPU_SECONDS" $PIDS 2>/dev/null ;;
      follow) "$bench" follow "$FOLLOW_ROUNDS" 2>/dev/null ;;
      release) "$bench" release "$ROUNDS" 2>/dev/null ;;
      cpu-follow) "$bench" cpu-follow "$CPU_SECONDS" $PIDS 2>/dev/null ;;
    esac
  done
  stop_server
done
