#!/usr/bin/env bash
# Fails when the executable loads a dynamic library from outside the system (/usr/lib, /System),
# such as one from Homebrew: the signed bundle must carry everything it needs.
#
#   check-system-libraries-only.sh path/to/executable
set -euo pipefail

executable=${1:?usage: $0 path/to/executable}
outside=$(otool -L "$executable" | tail -n +2 | awk '{print $1}' |
  grep -v -E '^(/usr/lib/|/System/Library/)' || true)
if [[ -n "$outside" ]]; then
  echo "error: $executable loads libraries from outside the system:" >&2
  echo "$outside" >&2
  echo "link them statically (see README.md, macOS)" >&2
  exit 1
fi
