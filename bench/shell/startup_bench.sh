#!/usr/bin/env bash
# Start-up time, start-up trace, memory (PSS of the process tree) and bridge round trip of
# pemvira-desktop beside a minimal WebKitGTK 6.0 program (drawn by GTK as it chooses, and with
# cairo) and `chromium --app`, on one local page, under Xvfb with a session bus, in alternating
# rounds; then the time of the application's OpenGL renderer probe, each in a fresh process.
# Builds the application pointed at that page (build/bench-shell). Installs Debian's chromium
# when it is missing and the script runs as root (otherwise chromium is left out); as root the
# rounds also run at a raised priority (nice -15), so that other work on the machine disturbs them
# less.
#
#   bench/shell/startup_bench.sh [RUNS] [BEFORE]
#
# BEFORE, a git revision: the application built from it runs in the same rounds, as
# "pemvira-desktop (before)" (built in build/bench-shell-before from `git archive`).
set -euo pipefail
cd "$(dirname "$0")/../.."
port=8797
runs=${1:-9}
before_rev=${2:-}

configure_and_build() {  # source dir, build dir, targets...
  local source=$1 build=$2
  shift 2
  (cd "$source" && cmake --preset default -B "$build" -DPEMVIRA_APP_URL="http://127.0.0.1:$port" \
    -DPEMVIRA_PRODUCTION_ORIGIN="http://127.0.0.1:$port" -DPEMVIRA_TESTS=OFF >/dev/null)
  cmake --build "$build" --target "$@"
}

build=build/bench-shell
configure_and_build . "$PWD/$build" pemvira-desktop minimal-webkit gl-probe-bench startup-trace

before=()
if [[ -n $before_rev ]]; then
  before_build=$PWD/build/bench-shell-before
  rm -rf "$before_build/source"
  mkdir -p "$before_build/source"
  git archive "$before_rev" | tar -x -C "$before_build/source"
  configure_and_build "$before_build/source" "$before_build/build" pemvira-desktop
  before=(--before "$before_build/build/src/main/pemvira-desktop")
fi

if ! command -v chromium >/dev/null && [[ $(id -u) == 0 ]]; then
  apt-get install -y --no-install-recommends chromium >/dev/null
fi
chromium=()
if command -v chromium >/dev/null; then
  chromium=(--chromium "$(command -v chromium)")
fi

# On a shared machine the rounds run ahead of other work (as root), all programs alike.
priority=()
if [[ $(id -u) == 0 ]]; then
  priority=(nice -n -15)
fi
echo "load average before the rounds: $(cut -d' ' -f1-3 /proc/loadavg)"
"${priority[@]}" xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- \
  python3 bench/shell/startup_bench.py --app "$build/src/main/pemvira-desktop" "${before[@]}" \
  --minimal "$build/bench/shell/minimal-webkit" --trace "$build/bench/shell/libstartup-trace.so" \
  --port "$port" --runs "$runs" "${chromium[@]}"
echo "load average after the rounds: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "OpenGL renderer probe, $runs fresh processes (ms, renderer):"
"${priority[@]}" xvfb-run -a -s "-screen 0 1600x1000x24" \
  bash -c 'for _ in $(seq "$1"); do env -u GSK_RENDERER "$2"; done' _ "$runs" \
  "$build/bench/shell/gl-probe-bench" | sort -n | awk '{ print } { t[NR] = $1 }
    END { printf "median %.2f ms\n", t[int((NR + 1) / 2)] }'
