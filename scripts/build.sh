#!/usr/bin/env bash
# Configures and builds Ovrex (release) into build/ or $OVREX_BUILD_DIR.
# Extra arguments go to the build step (e.g. --target Ovrex_Standalone).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${OVREX_BUILD_DIR:-$root/build}"
export CCACHE_SLOPPINESS=pch_defines,time_macros
# Relative paths let checkouts in other folders share cached objects.
export CCACHE_BASEDIR="$root"
generator=()
[ -f "$build/CMakeCache.txt" ] || generator=(-G Ninja)
cmake -S "$root" -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE=Release > /dev/null
cmake --build "$build" --parallel "$(nproc)" "$@"
