#!/usr/bin/env bash
# Runs bench_regex (the engine, the search command's scanner, the C library's regexec and GNU grep -E
# over the same C source) and prints, per pattern, the times, the lines each counted, and how many
# times faster the engine is than each peer.
#   bench/regex_table.sh [BUILD_DIR]      default build/bench (a Release build)
# REGEX_BENCH_DATA and REGEX_BENCH_MIB choose the text (see bench/regex.cpp).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/bench}
if [ ! -x "$build/bench_regex" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZORV_TESTS=OFF -DZORV_BENCH=ON >/dev/null
  cmake --build "$build" --target bench_regex >/dev/null
fi
json=$(mktemp)
trap 'rm -f "$json"' EXIT
"$build/bench_regex" --benchmark_format=json --benchmark_out="$json" --benchmark_out_format=json >/dev/null
python3 - "$json" <<'PY'
import json, sys
runs = json.load(open(sys.argv[1]))["benchmarks"]
t = {}
lines = {}
for r in runs:
    if r.get("error_occurred"):
        continue
    who, name = r["name"].split("/")[0], r["name"].split("/")[1]
    t[(who, name)] = r["real_time"]
    if "lines" in r:
        lines[(who, name)] = int(r["lines"])
print("| pattern | engine ms | scanner ms | regexec ms | grep -E ms | lines (engine/scanner/regexec/grep) | regexec / engine | grep / engine |")
print("|---|---|---|---|---|---|---|---|")
for name in ["resume", "mutex", "static", "nocase", "inner-q", "float", "space-zq"]:
    e = t.get(("Engine", name)); s = t.get(("Scanner", name)); c = t.get(("Regexec", name)); g = t.get(("Grep", name))
    f = lambda x: "%.0f" % x if x else "-"
    ratio = lambda x: "%.1fx" % (x / e) if x and e else "-"
    print("| %s | %s | %s | %s | %s | %s/%s/%s/%s | %s | %s |" % (name, f(e), f(s), f(c), f(g), lines.get(("Engine", name), "-"),
          lines.get(("Scanner", name), "-"), lines.get(("Regexec", name), "-"), lines.get(("Grep", name), "-"),
          ratio(c), ratio(g)))
PY
