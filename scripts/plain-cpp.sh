#!/usr/bin/env bash
# Builds the engine's plain C++ loops (the form machines without SSE2, such
# as 64-bit ARM, compile) on this machine, in build-plain-cpp/ (see README,
# "Checking builds"): release, g++, with -DOVREX_PLAIN_CPP=ON. Builds only
# the engine's test executable and the benchmarks, runs those tests, and
# checks the benchmark's digest against the SSE2 build's ($OVREX_BUILD_DIR or
# build/, made now): within 2.5e-6 largest and 2e-7 RMS difference.
# Extra arguments go to the engine's test executable (GoogleTest options).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${OVREX_PLAIN_CPP_BUILD_DIR:-$root/build-plain-cpp}"
sse2Build="${OVREX_BUILD_DIR:-$root/build}"

export CCACHE_SLOPPINESS=pch_defines,time_macros
export CCACHE_BASEDIR="$root"

generator=()
[ -f "$build/CMakeCache.txt" ] || generator=(-G Ninja)
cmake -S "$root" -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++ -DOVREX_PLAIN_CPP=ON > /dev/null
cmake --build "$build" --parallel "$(nproc)" --target OvrexEngineTests OvrexBenchmarks

# One process runs every engine test (a few seconds; ctest would start one
# per test). The limit stands in for ctest's, should a test hang.
timeout 900 "$build/tests/OvrexEngineTests" --gtest_brief=1 "$@"

# The SSE2 build's benchmark is built already when scripts/test.sh runs this.
"$root/scripts/build.sh" --target OvrexBenchmarks > /dev/null
digests=$(mktemp -d)
trap 'rm -rf "$digests"' EXIT
OVREX_BENCH_SECONDS=0.25 OVREX_BENCH_DIGEST="$digests/sse2" "$sse2Build/benchmarks/OvrexBenchmarks" > /dev/null
# The two forms differ by at most 2.4e-7 on a sample and 1.8e-8 RMS (heavy,
# where the SSE2 form's own series for exp, tanh and powers stand in for the
# library's). The limits are about ten times that: an optimisation's
# accuracy (1e-4, 1e-6) let a 1 % gain error in the distortion pass.
echo "The plain C++ build's benchmark output against the SSE2 build's:"
OVREX_BENCH_SECONDS=0.25 OVREX_BENCH_DIGEST="$digests/plain" OVREX_BENCH_REFERENCE="$digests/sse2" \
  OVREX_BENCH_LARGEST_DIFFERENCE=2.5e-6 OVREX_BENCH_RMS_DIFFERENCE=2e-7 \
  "$build/benchmarks/OvrexBenchmarks"
