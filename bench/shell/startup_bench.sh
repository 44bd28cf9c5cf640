#!/usr/bin/env bash
# Start-up time, memory (PSS of the process tree) and bridge round trip of pemvira-desktop beside a
# minimal WebKitGTK 6.0 program (drawn by GTK as it chooses, and with cairo) and `chromium --app`
# (if installed), on one local page, under Xvfb with a session bus, in alternating rounds; then the
# time of the application's OpenGL renderer probe, each in a fresh process. Builds the application
# pointed at that page (build/bench-shell).
#
#   bench/shell/startup_bench.sh [RUNS]
set -euo pipefail
cd "$(dirname "$0")/../.."
port=8797
build=build/bench-shell
cmake --preset default -B "$build" -DPEMVIRA_APP_URL="http://127.0.0.1:$port" \
  -DPEMVIRA_PRODUCTION_ORIGIN="http://127.0.0.1:$port" \
  -DPEMVIRA_TESTS=OFF >/dev/null
cmake --build "$build" --target pemvira-desktop minimal-webkit gl-probe-bench
chromium=()
if command -v chromium >/dev/null; then
  chromium=(--chromium "$(command -v chromium)")
fi
runs=${1:-9}
xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- \
  python3 bench/shell/startup_bench.py --app "$build/src/main/pemvira-desktop" \
  --minimal "$build/bench/shell/minimal-webkit" --port "$port" --runs "$runs" "${chromium[@]}"
echo "OpenGL renderer probe, $runs fresh processes (ms, renderer):"
xvfb-run -a -s "-screen 0 1600x1000x24" \
  bash -c 'for _ in $(seq "$1"); do env -u GSK_RENDERER "$2"; done' _ "$runs" \
  "$build/bench/shell/gl-probe-bench" | sort -n | awk '{ print } { t[NR] = $1 }
    END { printf "median %.2f ms\n", t[int((NR + 1) / 2)] }'
