#!/usr/bin/env bash
# Instructions per block of one benchmark scenario under callgrind, counted
# only inside the timed blocks (deterministic, unlike times on a shared
# machine). Usage: scripts/callgrind.sh [scenario/host], default heavy/48k/512.
# OVREX_BENCH_SECONDS (default 0.1) scales the timed audio; the profile is
# kept in $OVREX_BUILD_DIR/callgrind/ for callgrind_annotate.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${OVREX_BUILD_DIR:-$root/build}"
scenario="${1:-heavy/48k/512}"

"$root/scripts/build.sh" --target OvrexBenchmarks > /dev/null

out="$build/callgrind"
mkdir -p "$out"
name=$(printf '%s' "$scenario" | tr '/:' '__')
profile="$out/$name.out"

OVREX_BENCH_SECONDS="${OVREX_BENCH_SECONDS:-0.1}" valgrind --tool=callgrind --collect-atstart=no \
  --callgrind-out-file="$profile" "$build/benchmarks/OvrexBenchmarks" \
  --benchmark_filter="^${scenario}/" --benchmark_out="$out/$name.json" --benchmark_out_format=json \
  > "$out/$name.txt" 2> "$out/$name.log"

python3 - "$profile" "$out/$name.json" "$scenario" <<'PY'
import json, sys
profile, results, scenario = sys.argv[1:4]
total = None
for line in open(profile):
    if line.startswith(("totals:", "summary:")):
        total = int(line.split()[1])
benchmarks = json.load(open(results))["benchmarks"]
if not benchmarks or total is None:
    sys.exit("no such scenario: " + scenario)
blocks = benchmarks[0]["blocks"]
print(f"{scenario}: {total / blocks:,.0f} instructions per block ({blocks:.0f} blocks)")
print(f"profile: {profile}")
PY
