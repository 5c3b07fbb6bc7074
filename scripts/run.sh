#!/usr/bin/env bash
# Installs what is missing, builds the standalone app and starts it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${OVREX_BUILD_DIR:-$root/build}"

"$root/scripts/setup.sh"
"$root/scripts/build.sh" --target Ovrex_Standalone
exec "$build/Ovrex_artefacts/Release/Standalone/Ovrex" "$@"
