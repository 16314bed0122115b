#!/usr/bin/env bash
# Sets up, builds and runs Corridex. Extra arguments go to the program.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh
exec "${BUILD_DIR:-build}/main/corridex" "$@"
