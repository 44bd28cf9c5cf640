#!/usr/bin/env bash
# Runs the audio suite (CTest label "audio") on the default preset build, against private sound
# servers that the tests start themselves: PulseAudio, then PipeWire (pipewire, pipewire-pulse and
# WirePlumber on a private session bus).
#
#   scripts/test-audio.sh [pulseaudio|pipewire|both]
#
# The server can also be chosen with PEMVIRA_SOUND_SERVER; the default is both. PEMVIRA_BUILD_DIR
# points at another build of the default preset (default: build/default).
set -euo pipefail
cd "$(dirname "$0")/.."

choice=${1:-${PEMVIRA_SOUND_SERVER:-both}}
case "$choice" in
  pulseaudio | pipewire) servers=("$choice") ;;
  both) servers=(pulseaudio pipewire) ;;
  *)
    echo "usage: $0 [pulseaudio|pipewire|both]" >&2
    exit 2
    ;;
esac

build=${PEMVIRA_BUILD_DIR:-build/default}
if [[ ! -f "$build/CMakeCache.txt" ]]; then
  cmake --preset default -B "$build"
fi
# Only what the audio suite runs: the rest of the tree is not needed here.
cmake --build "$build" --target pulse_capture_test capture_holder

for server in "${servers[@]}"; do
  printf '\n--- audio suite against %s ---\n' "$server"
  PEMVIRA_SOUND_SERVER=$server ctest --test-dir "$build" -L audio --output-on-failure
done
