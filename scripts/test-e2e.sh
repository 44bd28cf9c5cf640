#!/usr/bin/env bash
# The end-to-end suite (as root): builds the application pointed at the stand-in's test hosts
# (preset e2e) and one whose PEMVIRA_APP_URL does not parse, then runs every scenario against the
# real application in a private network, display, session bus and sound server.
set -euo pipefail
cd "$(dirname "$0")/.."

cmake --preset e2e
cmake --build --preset e2e --target pemvira-desktop

# Same build, but a base URL without a scheme; the production origin is given on its own so
# that only the base URL is at fault.
cmake --preset e2e -B build/e2e-bad-url -DPEMVIRA_E2E=OFF \
  -DPEMVIRA_APP_URL=app.pemvira.test -DPEMVIRA_PRODUCTION_ORIGIN=https://app.pemvira.test
cmake --build build/e2e-bad-url --target pemvira-desktop

ctest --preset e2e -L e2e
