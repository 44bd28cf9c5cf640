#!/usr/bin/env bash
# The echo canceller on the capture device's microphone channel, in a simulated room, on a private
# PulseAudio and a private PipeWire server (see private_server.sh). The room is a loopback from the
# default output's monitor into the microphone's feed, 40 ms late and 6 dB down: what a laptop's
# microphone hears of its loudspeakers. The far end and the local speaker talk (espeak-ng, two
# voices, at 48 kHz), and voice-channel-bench measures per meeting and canceller (stage off,
# speexdsp in the stage, and speexdsp and webrtc offline over the stage-off recording): the echo
# left in channel 1 where only the far end talks, whether the local voice passes whole (level, and
# its ratio to everything else, by a fit of the speech as played), gating in a headset, the delay
# channel 1 adds and the offset between the two channels, how fast the echo is gone again after
# the output or the microphone changed, gaps, and the CPU of the bench (which hosts the stage) and
# of the server.
#
#   bench/system_audio/voice_channel_bench.sh [BUILD_DIR] [pulseaudio|pipewire|both]
#
# Environment: VOICE_SECONDS (each meeting, 15), VOICE_EVENT_AT (second of the output switch or
# microphone change, 7), VOICE_LEAD (double talk: seconds of the far end alone first, 5),
# VOICE_SCENARIOS (some of: far local double headset output microphone; all), VOICE_STAGES (off,
# on or both: "off on"), ROOM_LATENCY_MSEC (40), ROOM_VOLUME (linear, 0.501187 = -6 dB), LOAD
# (busy loops at nice 10 beside the meetings, 0), VOICE_KEEP (a folder that keeps the
# recordings), PA_LOG_LEVEL and REALTIME (see private_server.sh). Needs espeak-ng and sox
# (scripts/setup.sh installs them).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build/default}
choice=${2:-both}
bench=$build/bench/system_audio/voice-channel-bench
[[ -x $bench ]] || { echo "build $bench first (target voice-channel-bench)" >&2; exit 2; }
for tool in espeak-ng sox pactl; do
  command -v "$tool" >/dev/null || { echo "$tool is missing (scripts/setup.sh)" >&2; exit 2; }
done
LOAD=${LOAD:-0}

source "$root/bench/system_audio/private_server.sh"
speech=$(mktemp -d /tmp/pemvira-voice.XXXXXX)
trap 'stop_background; cleanup; rm -rf "$speech"' EXIT
trap "exit 130" INT TERM

# Two talkers with different voices, each several sentences long (the bench loops them).
# Resampled to 48 kHz without dither, so that their pauses stay digital silence; 6 dB below full
# scale at their peaks, so that a voice and the echo together never clip.
say() {
  espeak-ng -v "$1" -s 160 -w "$speech/$2.wav" "$3"
  sox -D "$speech/$2.wav" -t raw -r 48000 -e signed-integer -b 16 -c 1 "$speech/$2.raw" gain -n -6
}
say en-us+m3 far "Good morning everyone, thanks for joining the call. Let us start with the \
numbers from last week. Sales in the northern region went up by twelve percent, while the south \
stayed flat. I would like to hear what the team thinks about the new pricing before we decide."
say en-gb+f4 local "Thanks, I can hear you clearly. Our side finished the migration on Tuesday \
and nothing broke. The customers asked about the delivery dates again, so we should send them an \
update today. Could you share the slides after the meeting, please?"

for kind in $(server_kinds "$choice"); do
  start_server "$kind"
  pactl load-module module-remap-source master=headphones.monitor source_name=headphonesref \
    channels=1 channel_map=mono source_properties=device.description=HeadphonesRef >/dev/null
  # The room: the default output's monitor into the microphone's feed. The bench finds its two
  # streams by their module, to mute them (a headset) and to move them with the room.
  # On PulseAudio its rate control is off (adjust_time=0): the stand-ins all run on this machine's
  # clock, so the delay stays where it starts, as a room's does, instead of hunting by ±5 ms.
  room_args=()
  [[ $kind == pulseaudio ]] && room_args=(adjust_time=0)
  room=$(pactl load-module module-loopback source=speakers.monitor sink=micfeed \
    latency_msec="${ROOM_LATENCY_MSEC:-40}" "${room_args[@]}")
  room_input=
  for _ in $(seq 100); do
    room_input=$(pactl list sink-inputs | awk -v m="$room" \
      '/^Sink Input #/ {i = substr($3, 2)} /Owner Module:/ && $3 == m {print i}')
    [[ -n $room_input ]] && break
    sleep 0.05
  done
  pactl set-sink-input-volume "$room_input" "${ROOM_VOLUME:-0.501187}"
  printf '\n===== %s (%s), meetings of %s s, %s busy loops =====\n' "$kind" \
    "$(pactl info | sed -n 's/^Server Name: //p')" "${VOICE_SECONDS:-15}" "$LOAD"
  echo "room: module-loopback speakers.monitor -> micfeed, latency_msec=${ROOM_LATENCY_MSEC:-40}," \
    "volume $(pactl list sink-inputs | awk -v i="$room_input" \
      '/^Sink Input #/ {on = substr($3, 2) == i} on && /^\tVolume:/ {sub(/,$/, "", $8)
        print $5, $6, $7, $8; exit}')"
  [[ $LOAD -gt 0 ]] && start_load
  status=0
  VOICE_SERVER_PIDS=$PIDS VOICE_ROOM_MODULE=$room \
    "$bench" "$speech/far.raw" "$speech/local.raw" >"$RT/bench.out" 2>&1 || status=$?
  grep -v "^\[pemvira\]" "$RT/bench.out" || true
  [[ $status -eq 0 ]] || echo "voice-channel-bench exited with status $status"
  stop_background
  stop_server
done
