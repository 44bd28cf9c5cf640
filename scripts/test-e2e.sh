#!/usr/bin/env bash
# The end-to-end suite (as root): builds the application pointed at the stand-in's test hosts
# (preset e2e) and three builds that differ only in the base URL, then runs every scenario
# against the real application in a private network, display, session bus and sound server.
set -euo pipefail
cd "$(dirname "$0")/.."

# The builds share all but a few translation units; a compiler cache makes the later ones cheap.
launcher=()
if command -v ccache >/dev/null; then
  # Without the working folder in the hash, a unit compiled in two build folders is one entry.
  export CCACHE_DIR="${CCACHE_DIR:-$PWD/build/ccache}" CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi

cmake --preset e2e "${launcher[@]}"
cmake --build --preset e2e --target pemvira-desktop

# Each with the production origin given on its own, so that only the base URL differs:
#   e2e-bad-url  a base URL without a scheme: the program must stop with status 101;
#   e2e-http     the production host over http, e2e-port  on port 8443: their own pages must
#                not get the meeting-capture commands.
variant() {
  local dir=$1 url=$2
  cmake --preset e2e -B "build/$dir" --no-warn-unused-cli "${launcher[@]}" -DPEMVIRA_E2E=OFF \
    -DPEMVIRA_APP_URL="$url" -DPEMVIRA_PRODUCTION_ORIGIN=https://app.pemvira.test >/dev/null
  cmake --build "build/$dir" --target pemvira-desktop
}
variant e2e-bad-url app.pemvira.test
variant e2e-http http://app.pemvira.test
variant e2e-port https://app.pemvira.test:8443

ctest --preset e2e -L e2e
