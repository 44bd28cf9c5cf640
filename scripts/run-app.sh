#!/usr/bin/env bash
# Sets up, builds and starts the application.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake --preset default
cmake --build --preset default
ctest --preset default -L unit
echo
echo "Built. The desktop application is not wired yet; build/default/src/main/pemvira-desktop"
echo "prints the web application base URL that this build connects to."
exec build/default/src/main/pemvira-desktop
