#!/usr/bin/env bash
# Sets up, builds and starts the application against the stand-in web application, which needs no
# internet (tests/e2e/demo.sh: a private network, the stand-in's HTTPS hosts, a private sound
# server with tones playing).
#
# With a display ($DISPLAY) the window opens there and the demo ends when it is closed. Without
# one it runs under Xvfb inside its own session bus, takes a screenshot of the window once the
# first page has loaded and a capture is running, prints where the screenshot is, and closes.
#
# The stand-in needs root (network namespace). Run as another user, the script builds the
# production application instead and starts it as it is (without internet: the engine's error page).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh

has_display() { [[ -n "${DISPLAY:-}" || -n "${WAYLAND_DISPLAY:-}" ]]; }

if [[ $(id -u) -eq 0 ]]; then
  demo_args=()
  if ! has_display; then
    echo "run-app: no display (\$DISPLAY and \$WAYLAND_DISPLAY unset): running under Xvfb in its own session bus"
    demo_args+=(--headless)
  elif [[ -z "${DISPLAY:-}" ]]; then
    echo "run-app: Wayland without X11 (\$DISPLAY unset): running under Xvfb in its own session bus"
    demo_args+=(--headless)
  fi
  exec tests/e2e/demo.sh "${demo_args[@]}"
fi

echo "run-app: not root, so no stand-in: starting the production build"
cmake --preset default
cmake --build --preset default --target pemvira-desktop
app=build/default/src/main/pemvira-desktop
if has_display; then
  exec "$app"
fi

echo "run-app: no display (\$DISPLAY and \$WAYLAND_DISPLAY unset): running under Xvfb in its own session bus"
screenshot="$PWD/build/default/run-app/screenshot.png"
mkdir -p "$(dirname "$screenshot")"
export RUN_APP="$app" RUN_APP_SCREENSHOT="$screenshot"
xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- bash -c '
  "$RUN_APP" & app=$!
  sleep 8  # start-up and the first page (the error page when there is no network)
  import -window root "$RUN_APP_SCREENSHOT"
  kill "$app"
  wait "$app" || true
'
echo "run-app: screenshot of the window: $screenshot"
