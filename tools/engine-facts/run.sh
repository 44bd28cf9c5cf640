#!/usr/bin/env bash
# Builds the probe and runs one case against the installed WebKitGTK under Xvfb:
#   tools/engine-facts/run.sh CASE [--click] [STEP...]
# (CASE: a key of TOP in facts_server.py; --click clicks the middle of the window once the page
# has loaded, after $FACTS_CLICK_S seconds, 2.5 by default; STEPs as facts_view.cpp takes them.)
# Prints what the UI process (UI), the web process (WP) and the server (SERVER) saw.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
out=${FACTS_BUILD:-/tmp/engine-facts}
mkdir -p "$out/extensions"
c++ -std=c++20 -O1 -shared -fPIC "$here/facts_extension.cpp" -o "$out/extensions/libfacts.so" \
  $(pkg-config --cflags --libs webkitgtk-web-process-extension-6.0)
c++ -std=c++20 -O1 "$here/facts_view.cpp" -o "$out/facts-view" \
  $(pkg-config --cflags --libs webkitgtk-6.0 gtk4)
case=$1
shift
click=no
if [[ ${1:-} == --click ]]; then click=yes; shift; fi
python3 "$here/facts_server.py" > "$out/server.log" 2>&1 &
server=$!
trap 'kill $server' EXIT
until grep -q . <(curl -s http://127.0.0.2:8002/f/plain); do sleep 0.1; done
export FACTS_URL="http://127.0.0.1:8001/s/$case" FACTS_EXTENSIONS="$out/extensions"
if [[ $click == yes ]]; then
  xvfb-run -a bash -c '"$0" "$@" & sleep ${FACTS_CLICK_S:-2.5}; xdotool mousemove 400 300 click 1; wait' \
    "$out/facts-view" wait wait "$@" 2>&1 | grep -E '^(UI|WP)|CONSOLE' || true
else
  xvfb-run -a "$out/facts-view" wait "$@" 2>&1 | grep -E '^(UI|WP)|CONSOLE' || true
fi
cat "$out/server.log"
