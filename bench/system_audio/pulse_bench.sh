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

server_group=
cleanup() {
  if [[ -n $server_group ]]; then
    kill -TERM -- "-$server_group" 2>/dev/null || true
    sleep 0.5
    kill -KILL -- "-$server_group" 2>/dev/null || true
    server_group=
  fi
}
trap cleanup EXIT
trap "exit 130" INT TERM

start_server() {
  local kind=$1
  RT=$(mktemp -d /tmp/pemvira-bench.XXXXXX)
  chmod 700 "$RT"
  mkdir -p "$RT/home"
  export XDG_RUNTIME_DIR=$RT HOME=$RT/home XDG_STATE_HOME=$RT/home/state
  export PULSE_SERVER=unix:$RT/pulse/native
  unset DBUS_SESSION_BUS_ADDRESS
  if [[ $kind == pulseaudio ]]; then
    setsid pulseaudio --daemonize=no --exit-idle-time=-1 -n --load=module-native-protocol-unix \
      --realtime=no --high-priority=no --log-target=file:"$RT/pulseaudio.log" --log-level=info &
    server_group=$!
  else
    cat >"$RT/pipewire.sh" <<'SCRIPT'
pipewire & echo $! > "$XDG_RUNTIME_DIR/pipewire.pid"
until [ -S "$XDG_RUNTIME_DIR/pipewire-0" ]; do sleep 0.02; done
wireplumber & echo $! > "$XDG_RUNTIME_DIR/wireplumber.pid"
pipewire-pulse & echo $! > "$XDG_RUNTIME_DIR/pipewire-pulse.pid"
wait
SCRIPT
    setsid dbus-run-session -- sh "$RT/pipewire.sh" >"$RT/pipewire.log" 2>&1 &
    server_group=$!
  fi
  for _ in $(seq 300); do pactl info >/dev/null 2>&1 && break; sleep 0.05; done
  pactl load-module module-null-sink sink_name=speakers rate=48000 channels=2 \
    sink_properties=device.description=Speakers >/dev/null
  # A second output, as headphones, for following the default output.
  pactl load-module module-null-sink sink_name=headphones rate=48000 channels=2 \
    sink_properties=device.description=Headphones >/dev/null
  pactl load-module module-null-sink sink_name=micfeed rate=48000 channels=1 \
    sink_properties=device.description=MicFeed >/dev/null
  pactl load-module module-remap-source master=micfeed.monitor source_name=fakemic channels=1 \
    source_properties=device.description=FakeMic >/dev/null
  # The reference for the output path: like fakemic for the microphone, a remap source over the
  # monitor (a stream on the monitor itself starts out of step on PulseAudio).
  pactl load-module module-remap-source master=speakers.monitor source_name=speakersref \
    channels=1 channel_map=mono source_properties=device.description=SpeakersRef >/dev/null
  pactl set-default-sink speakers
  pactl set-default-source fakemic
  for _ in $(seq 100); do
    [[ $(pactl get-default-source) == fakemic ]] && break
    sleep 0.05
  done
  if [[ $kind == pulseaudio ]]; then
    PIDS=$server_group
  else
    PIDS="$(cat "$RT/pipewire.pid") $(cat "$RT/pipewire-pulse.pid") $(cat "$RT/wireplumber.pid")"
  fi
}

stop_server() {
  cleanup
  rm -rf "$RT"
}

case "$choice" in
  both) kinds=(pulseaudio pipewire) ;;
  *) kinds=("$choice") ;;
esac

for kind in "${kinds[@]}"; do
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
