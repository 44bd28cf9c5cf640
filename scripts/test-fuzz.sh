#!/usr/bin/env bash
# Builds the libFuzzer targets (preset "fuzz": clang 16 with libc++) and runs each for a bounded
# time, PEMVIRA_FUZZ_SECONDS per target (default 60). Any finding fails the script; the input
# that caused it is kept in <build>/findings/. PEMVIRA_FUZZ_BUILD_DIR picks another build folder
# than the preset's build/fuzz.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
seconds=${PEMVIRA_FUZZ_SECONDS:-60}
build=$(realpath -m "${PEMVIRA_FUZZ_BUILD_DIR:-build/fuzz}")

cmake --preset fuzz -B "$build"
# Only the fuzz targets (named *_fuzzer) and what they link are built here.
mapfile -t targets < <(cmake --build "$build" --target help | sed -n 's/^\([A-Za-z0-9_-]*_fuzzer\):.*/\1/p')
if ((${#targets[@]} == 0)); then
  echo "no fuzz targets are defined" >&2
  exit 1
fi
cmake --build "$build" --target "${targets[@]}"

findings=$build/findings
mkdir -p "$findings"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

status=0
ran=0
for dir in "$root"/fuzz/*/; do
  name=$(basename "$dir")
  for bin in "$build/fuzz/$name"/*_fuzzer; do
    [[ -x $bin ]] || continue
    target=$(basename "$bin")
    corpus=$work/$target
    mkdir -p "$corpus"
    # A folder may seed its corpus (seeds.sh OUTDIR) and bring a dictionary (<target>.dict).
    if [[ -x $dir/seeds.sh ]]; then
      "$dir/seeds.sh" "$corpus"
    fi
    args=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 -print_final_stats=1
          -artifact_prefix="$findings/$target-")
    if [[ -f $dir/$target.dict ]]; then
      args+=(-dict="$dir/$target.dict")
    fi
    echo "--- $target for ${seconds}s"
    ran=$((ran + 1))
    if ! "$bin" "${args[@]}" "$corpus"; then
      echo "FINDING in $target; the input is in $findings" >&2
      status=1
    fi
  done
done

if ((ran == 0)); then
  echo "no fuzz targets were built" >&2
  exit 1
fi
exit "$status"
