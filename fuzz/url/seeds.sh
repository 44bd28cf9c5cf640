#!/usr/bin/env bash
# Writes the inputs of the URL conformance cases into the corpus folder given as $1.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
python3 - "$here/../../tests/data/conformance/urltestdata.json" "$1" <<'PY'
import json, sys, os
cases = json.load(open(sys.argv[1], encoding="utf-8"))
for i, case in enumerate(c for c in cases if isinstance(c, dict)):
    text = case["input"] + ("\0" + case["base"] if case.get("base") else "")
    data = text.encode("utf-8", "surrogatepass")
    with open(os.path.join(sys.argv[2], "seed-%04d" % i), "wb") as f:
        f.write(data)
PY
