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

total=$(awk '/^(totals|summary):/ { print $2 }' "$profile" | tail -n 1)
blocks=$(awk -F': *' '/"blocks"/ { gsub(/[ ,]/, "", $2); print $2; exit }' "$out/$name.json")

if [ -z "$total" ] || [ -z "$blocks" ]; then
  echo "no such scenario: $scenario" >&2
  exit 1
fi

awk -v total="$total" -v blocks="$blocks" -v scenario="$scenario" \
  'BEGIN { printf "%s: %.0f instructions per block (%.0f blocks)\n", scenario, total / blocks, blocks }'
echo "profile: $profile"
