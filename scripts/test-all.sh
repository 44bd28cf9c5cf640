#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, builds, and runs every test suite:
# unit tests (Release with debug info, then under ASan + UBSan, then with clang and libc++), the
# fuzz targets for a bounded time, the syntax check of the macOS sources, the audio suite against
# real sound servers and the end-to-end suite against the real application, then the Debian
# package (built, linted, installed, opened through the pemvira: scheme, purged).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

scripts/setup.sh

step() { printf '\n=== %s ===\n' "$*"; }

step "unit tests (default preset)"
cmake --preset default
cmake --build --preset default
ctest --preset default -L unit

step "unit tests (asan preset)"
cmake --preset asan
cmake --build --preset asan
ctest --preset asan -L unit

step "unit tests (clang preset: clang with libc++, as on a Mac)"
cmake --preset clang
cmake --build --preset clang
ctest --preset clang -L unit

for stage in fuzz macos audio e2e package; do
  if [[ -x "$root/scripts/test-$stage.sh" ]]; then
    step "$stage"
    "$root/scripts/test-$stage.sh"
  fi
done

step "all suites passed"
