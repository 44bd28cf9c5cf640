# Sourced by the benchmarks of this folder: start_server KIND starts a private PulseAudio
# ("pulseaudio") or PipeWire ("pipewire": pipewire, pipewire-pulse and WirePlumber on a private
# session bus) in a temporary XDG_RUNTIME_DIR ($RT), with null sinks standing in for the
# speakers and the microphones; stop_server ends it. $PIDS holds the server's processes.
# PA_LOG_LEVEL sets PulseAudio's log level (info unless given).
#
# Stand-ins: sinks "speakers" (default), "headphones" and "micfeed" at 48 kHz, "micfeed44" at
# 44.1 kHz (a microphone on a clock and rate of its own); sources "fakemic" (default) and
# "fakemic44" over the two feeds' monitors, and "speakersref" over the speakers' monitor, the
# reference for the output path.

# The servers a benchmark's choice names: "pulseaudio", "pipewire" or "both".
server_kinds() {
  case "$1" in
    both) echo pulseaudio pipewire ;;
    *) echo "$1" ;;
  esac
}

# What a benchmark runs beside the server (busy loops, players, a call's recorder), ended by
# stop_background.
background=()
stop_background() {
  for pid in "${background[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${background[@]}"; do wait "$pid" 2>/dev/null || true; done
  background=()
}
# LOAD busy loops (2 unless set) at nice 10, as other work on the machine.
start_load() {
  for _ in $(seq "${LOAD:-2}"); do
    nice -n 10 sh -c 'while :; do :; done' &
    background+=($!)
  done
}

server_group=
cleanup() {
  if [[ -n $server_group ]]; then
    kill -TERM -- "-$server_group" 2>/dev/null || true
    sleep 0.5
    kill -KILL -- "-$server_group" 2>/dev/null || true
    server_group=
  fi
}

start_server() {
  local kind=$1
  RT=$(mktemp -d /tmp/pemvira-bench.XXXXXX)
  chmod 700 "$RT"
  mkdir -p "$RT/home"
  export XDG_RUNTIME_DIR=$RT HOME=$RT/home XDG_STATE_HOME=$RT/home/state
  export PULSE_SERVER=unix:$RT/pulse/native
  unset DBUS_SESSION_BUS_ADDRESS
  if [[ $kind == pulseaudio ]]; then
    # REALTIME=yes leaves PulseAudio its desktop default: real-time I/O threads (rtkit on a
    # desktop; root here may set them itself). The default, no, measures the bare server.
    local priority=(--realtime=no --high-priority=no)
    [[ ${REALTIME:-no} == yes ]] && priority=()
    setsid pulseaudio --daemonize=no --exit-idle-time=-1 -n --load=module-native-protocol-unix \
      "${priority[@]}" --log-target=file:"$RT/pulseaudio.log" --log-level="${PA_LOG_LEVEL:-info}" --log-time=true &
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
  pactl load-module module-null-sink sink_name=micfeed44 rate=44100 channels=1 \
    sink_properties=device.description=MicFeed44 >/dev/null
  pactl load-module module-remap-source master=micfeed44.monitor source_name=fakemic44 \
    channels=1 source_properties=device.description=FakeMic44 >/dev/null
  # The reference for the output path: like fakemic for the microphone, a remap source over the
  # monitor (a stream on the monitor itself starts out of step on PulseAudio).
  pactl load-module module-remap-source master=speakers.monitor source_name=speakersref \
    channels=1 channel_map=mono source_properties=device.description=SpeakersRef >/dev/null
  if [[ $kind == pulseaudio ]]; then
    # PulseAudio's null sink with no client asking for a short latency renders two seconds ahead,
    # and the first client that does waits out the rest of that block; a sound card is rewound at
    # once. A loopback into a drain asks for a short latency all along, and a suspend and resume
    # restarts each stand-in at the present, in short blocks, as a sound card would run.
    pactl load-module module-null-sink sink_name=keeper_drain rate=48000 channels=1 >/dev/null
    for sink in speakers headphones micfeed micfeed44; do
      pactl load-module module-loopback source=$sink.monitor sink=keeper_drain latency_msec=20 \
        source_dont_move=true sink_dont_move=true >/dev/null
      pactl suspend-sink $sink 1
      pactl suspend-sink $sink 0
    done
  fi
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
