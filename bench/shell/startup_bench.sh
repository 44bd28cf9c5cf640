#!/usr/bin/env bash
# Start-up time, memory (PSS of the process tree) and bridge round trip of pemvira-desktop beside a
# minimal WebKitGTK 6.0 program and `chromium --app` (if installed), on one local page, under Xvfb
# with a session bus. Builds the application pointed at that page (build/bench-shell).
#
#   bench/shell/startup_bench.sh [RUNS]
set -euo pipefail
cd "$(dirname "$0")/../.."
port=8797
build=build/bench-shell
cmake --preset default -B "$build" -DPEMVIRA_APP_URL="http://127.0.0.1:$port" \
  -DPEMVIRA_TESTS=OFF >/dev/null
cmake --build "$build" --target pemvira-desktop minimal-webkit
chromium=()
if command -v chromium >/dev/null; then
  chromium=(--chromium "$(command -v chromium)")
fi
exec xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- \
  python3 bench/shell/startup_bench.py --app "$build/src/main/pemvira-desktop" \
  --minimal "$build/bench/shell/minimal-webkit" --port "$port" --runs "${1:-5}" "${chromium[@]}"
