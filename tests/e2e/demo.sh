#!/usr/bin/env bash
# Starts the application against the stand-in web application, with no internet (as root).
#
#   tests/e2e/demo.sh [--headless] [--build DIR] [--screenshot FILE]
#
# Builds the e2e preset unless --build names a build pointed at the test hosts. With DISPLAY set
# the window opens on that display, and the demo ends when it is closed. Without a display (or
# with --headless) it runs under Xvfb, prepares a capture while tones play into the private
# sound server, saves a screenshot of the window and prints where it is.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=""
args=()
screenshot="$PWD/build/e2e/demo/screenshot.png"
while (($#)); do
  case "$1" in
    --headless) args+=(--headless) ;;
    --build) build="$2"; shift ;;
    --screenshot) screenshot="$2"; shift ;;
    *) echo "usage: $0 [--headless] [--build DIR] [--screenshot FILE]" >&2; exit 2 ;;
  esac
  shift
done
if [[ -z "$build" ]]; then
  cmake --preset e2e >/dev/null
  cmake --build --preset e2e --target pemvira-desktop
  build=build/e2e
fi
mkdir -p "$(dirname "$screenshot")"
exec python3 tests/e2e/e2e.py --demo --app "$build/src/main/pemvira-desktop" \
  --screenshot "$(realpath -m "$screenshot")" --work "$PWD/build/e2e/demo/work" "${args[@]}"
