#!/usr/bin/env bash
# Runs the checks of the macOS sources that work without a Mac (CTest label "macos"): the syntax
# check, for arm64-apple-macos14.4, of every Objective-C++ and C++ file of the macOS build against
# the stand-in Apple declarations in tests/macos/sdk (with its must-fail probes), and the check of
# the bundle's entitlements and information property list.
#
# PEMVIRA_BUILD_DIR points at another build of the default preset (default: build/default).
set -euo pipefail
cd "$(dirname "$0")/.."

build=${PEMVIRA_BUILD_DIR:-build/default}
if [[ ! -f "$build/CMakeCache.txt" ]]; then
  cmake --preset default -B "$build"
fi
# The check reads the generated headers.
cmake --build "$build" --target macos_syntax_check_inputs
ctest --test-dir "$build" -L macos --output-on-failure
