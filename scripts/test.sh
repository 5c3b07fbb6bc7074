#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test; then
# builds the test executables with AddressSanitizer + UndefinedBehaviorSanitizer
# and with ThreadSanitizer and runs them (scripts/sanitize.sh; skipped when
# OVREX_SKIP_SANITIZERS=1). Starts its own Xvfb when there is no display.
# Extra arguments go to the plain build's ctest.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${OVREX_BUILD_DIR:-$root/build}"

"$root/scripts/setup.sh"
"$root/scripts/build.sh"

if [ -z "${DISPLAY:-}" ]; then
  displayfile=$(mktemp)
  Xvfb -displayfd 3 -screen 0 1920x1200x24 -nolisten tcp 3> "$displayfile" > /dev/null 2>&1 &
  xvfb_pid=$!
  trap 'kill "$xvfb_pid" 2>/dev/null; rm -f "$displayfile"' EXIT
  for _ in $(seq 1 100); do [ -s "$displayfile" ] && break; sleep 0.1; done
  export DISPLAY=":$(head -n 1 "$displayfile")"
fi

ctest --test-dir "$build" --output-on-failure --parallel "$(nproc)" "$@"

if [ "${OVREX_SKIP_SANITIZERS:-0}" != "1" ]; then
  "$root/scripts/sanitize.sh" address
  "$root/scripts/sanitize.sh" thread
fi
