#!/usr/bin/env bash
# Builds the Debian package from the default preset's build and prints its path on the last line:
#   build/default/package/pemvira-desktop_<version>_<arch>.deb
set -euo pipefail
cd "$(dirname "$0")/../.."

cmake --preset default >/dev/null
cmake --build --preset default --target pemvira-desktop
out=build/default/package
rm -f "$out"/*.deb
(cd build/default && cpack -G DEB >/dev/null)
debs=("$out"/*.deb)
if [[ ${#debs[@]} -ne 1 || ! -f ${debs[0]} ]]; then
  echo "build-deb: expected one package in $out, found: ${debs[*]}" >&2
  exit 1
fi
realpath "${debs[0]}"
