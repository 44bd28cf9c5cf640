#!/usr/bin/env bash
# Whole-process comparison of url-probe with Node.js's URL on the same corpus, same input and
# same output: both read the corpus as JSON lines and write the eleven getters per line.
# Usage: bench/web/url_compare_node.sh [BUILD_DIR] [COUNT]   (default build/default, 20000)
# Prints the outputs' agreement, the mean whole-process times and the ratio ours / Node's.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build/default}
count=${2:-20000}
probe=$build/src/web/url-probe
maker=$build/bench/web/url-bench-corpus
node_probe=bench/web/url_node_probe.mjs
for tool in "$probe" "$maker"; do
  [[ -x $tool ]] || { echo "missing $tool: build the targets url-probe and url-bench-corpus" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$maker" "$count" > "$work/corpus.jsonl"
"$probe" < "$work/corpus.jsonl" > "$work/ours.jsonl"
node "$node_probe" < "$work/corpus.jsonl" > "$work/node.jsonl"
differing=$(diff <(cat -n "$work/ours.jsonl") <(cat -n "$work/node.jsonl") | grep -c '^<' || true)
echo "corpus: $count URLs; lines that differ from Node's: $differing"

if command -v hyperfine > /dev/null; then
  # Both commands run through the same shell with the same redirections.
  hyperfine --warmup 3 --runs "${RUNS:-20}" --export-json "$work/times.json" \
    -n url-probe "'$probe' < '$work/corpus.jsonl' > /dev/null" \
    -n node "node '$node_probe' < '$work/corpus.jsonl' > /dev/null"
  python3 - "$work/times.json" "$count" <<'PY'
import json, sys
results = {r["command"]: r for r in json.load(open(sys.argv[1]))["results"]}
count = int(sys.argv[2])
ours, node = results["url-probe"]["mean"], results["node"]["mean"]
for name, r in (("url-probe", results["url-probe"]), ("node", results["node"])):
    print(f"{name}: mean {r['mean'] * 1e3:.1f} ms (user {r['user'] * 1e3:.1f} ms, "
          f"system {r['system'] * 1e3:.1f} ms), {r['mean'] / count * 1e9:.0f} ns per URL")
print(f"ratio url-probe / node: {ours / node:.3f}")
PY
else
  # Without hyperfine: best of ten runs each.
  best() {
    local best_ns=0
    for _ in $(seq 10); do
      local start end
      start=$(date +%s%N)
      "$@" < "$work/corpus.jsonl" > /dev/null
      end=$(date +%s%N)
      if ((best_ns == 0 || end - start < best_ns)); then best_ns=$((end - start)); fi
    done
    echo "$best_ns"
  }
  ours=$(best "$probe")
  theirs=$(best node "$node_probe")
  echo "url-probe: $((ours / 1000000)) ms, node: $((theirs / 1000000)) ms (best of 10)"
  awk -v a="$ours" -v b="$theirs" 'BEGIN { printf "ratio url-probe / node: %.3f\n", a / b }'
fi
