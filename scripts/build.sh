#!/usr/bin/env bash
# Configures and builds into build/ (or $BUILD_DIR), warnings as errors. On
# macOS it points CMake at Homebrew's Qt and ICU (ICU is keg-only there).
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${BUILD_DIR:-build}
prefixes=""
if [ "$(uname -s)" = Darwin ]; then
  prefixes="-DCMAKE_PREFIX_PATH=$(brew --prefix qt);$(brew --prefix icu4c)"
fi
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" \
  -DCORRIDEX_WERROR=ON ${prefixes:+"$prefixes"} "$@" >/dev/null
cmake --build "$build_dir"
