#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test; then
# builds the engine's tests and the benchmarks with the plain C++ loops in
# place of the SSE2 ones and runs them (scripts/plain-cpp.sh; skipped when
# OVREX_SKIP_PLAIN_CPP=1); then builds the test executables with
# AddressSanitizer + UndefinedBehaviorSanitizer and with ThreadSanitizer and
# runs them (scripts/sanitize.sh; skipped when OVREX_SKIP_SANITIZERS=1). Runs
# the tests that show windows each on an Xvfb server of its own
# (scripts/displays.sh).
# Extra arguments go to the plain build's ctest.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${OVREX_BUILD_DIR:-$root/build}"

"$root/scripts/setup.sh"
"$root/scripts/build.sh"

# shellcheck source=scripts/displays.sh
source "$root/scripts/displays.sh"
start_display_pool "$(display_pool_size)"

ctest --test-dir "$build" --output-on-failure --parallel "$(nproc)" \
  --resource-spec-file "$OVREX_DISPLAY_SPEC" "$@"

if [ "${OVREX_SKIP_PLAIN_CPP:-0}" != "1" ]; then
  "$root/scripts/plain-cpp.sh"
fi

if [ "${OVREX_SKIP_SANITIZERS:-0}" != "1" ]; then
  "$root/scripts/sanitize.sh" address
  "$root/scripts/sanitize.sh" thread
fi
