#!/usr/bin/env bash
# A long meeting through the capture device while two `nice -n 10` loops keep both cores busy, on
# a private PulseAudio and a private PipeWire server (see private_server.sh), once per microphone:
# "fakemic" shares the server's clock at 48 kHz, "fakemic44" runs on a null sink of its own at
# 44.1 kHz, so the loopback resamples it.
#
#   bench/system_audio/long_meeting_bench.sh [BUILD_DIR] [pulseaudio|pipewire|both] [MIC...]
#
# Environment: SECONDS_LONG (length of each meeting, 600), LOAD (busy loops, 2), QUANTUM
# (PipeWire: a forced graph quantum in frames, unset = the server's choice), REALTIME
# (PulseAudio with its real-time threads, as on a desktop: yes, the default here),
# FEED_PRIORITY (see below), CALL_RECORDS_MIC (yes: a call app records the microphone all along,
# from before the device is built; unset: the microphone is idle until then), KEEP_LOG
# (PulseAudio: its log is copied to $KEEP_LOG.MIC), PEMVIRA_BENCH_LATENCY_MSEC and the other
# settings of long-meeting-bench (PEMVIRA_BENCH_STUCK_HOOK among them).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build/default}
choice=${2:-both}
shift $(($# < 2 ? $# : 2))
mics=("$@")
[[ ${#mics[@]} -gt 0 ]] || mics=(fakemic44 fakemic)
bench=$build/bench/system_audio/long-meeting-bench
[[ -x $bench ]] || { echo "build $bench first" >&2; exit 2; }
SECONDS_LONG=${SECONDS_LONG:-600}
LOAD=${LOAD:-2}

export REALTIME=${REALTIME:-yes}
source "$root/bench/system_audio/private_server.sh"
trap 'stop_background; cleanup' EXIT
trap "exit 130" INT TERM

for kind in $(server_kinds "$choice"); do
  for mic in "${mics[@]}"; do
    start_server "$kind"
    feed=micfeed; rate=48000
    [[ $mic == fakemic44 ]] && { feed=micfeed44; rate=44100; }
    pactl set-default-source "$mic"
    for _ in $(seq 100); do [[ $(pactl get-default-source) == "$mic" ]] && break; sleep 0.05; done
    if [[ $kind == pipewire && -n ${QUANTUM:-} ]]; then
      pw-metadata -n settings 0 clock.force-quantum "$QUANTUM" >/dev/null
    fi
    printf '\n===== %s (%s), microphone %s, %s s, %s busy loops =====\n' "$kind" \
      "$(pactl info | sed -n 's/^Server Name: //p')" "$mic" "$SECONDS_LONG" "$LOAD"
    start_load
    if [[ ${CALL_RECORDS_MIC:-} == yes ]]; then
      parec --raw --latency-msec=20 -d "$mic" >/dev/null 2>&1 &
      background+=($!)
    fi
    status=0
    # The feeds play the part of a microphone and of a call's audio, which are never late, and the
    # recorder that of the page's capture on an otherwise idle machine: on a machine shared with
    # other work they run at a real-time priority (FEED_PRIORITY, 0 = not), below the servers'.
    priority=()
    [[ ${FEED_PRIORITY:-3} -gt 0 ]] && priority=(chrt -r "${FEED_PRIORITY:-3}")
    "${priority[@]}" "$bench" "$SECONDS_LONG" "$feed" "$rate" >"$RT/bench.out" 2>&1 || status=$?
    grep -v "^\[pemvira\]" "$RT/bench.out" || true
    [[ $status -eq 0 ]] || echo "long-meeting-bench exited with status $status"
    stop_background
    if [[ $kind == pulseaudio ]]; then
      # What the loopbacks said, counted (without the timestamps that would make each unique).
      # Numbers are folded too, so that each kind of message is one line.
      grep -ahE "underrun|Dropping|Adding|increasing latency|maximum latency|Skipping" \
        "$RT/pulseaudio.log" | sed -E 's/^\([^)]*\) //; s/[0-9]+(\.[0-9]+)?/N/g; s/^/  server log: /' |
        sort | uniq -c | sort -rn | head -8 || true
      [[ -z ${KEEP_LOG:-} ]] || cp "$RT/pulseaudio.log" "$KEEP_LOG.$mic"
    fi
    stop_server
  done
done
