#!/usr/bin/env bash
# Configures and builds one of the flavours CMakePresets.json names (default:
# "default", into build/), warnings as errors; further arguments go to CMake
# ("-DVAR=VALUE"). BUILD_DIR puts the build elsewhere, BUILD_TYPE overrides
# the preset's build type. On macOS it points CMake at Homebrew's Qt modules
# (each qt* formula the Brewfile names), ICU and OpenSSL (the last two
# keg-only there). Qt looks for its modules other than qtbase's only beside
# Qt6Config.cmake and in QT_ADDITIONAL_PACKAGES_PREFIX_PATH (Qt6Config.cmake),
# so every module's prefix goes there too. CMake's configure output is kept
# in the build's configure.log and shown when configuring fails.
set -euo pipefail
cd "$(dirname "$0")/.."
preset=default
if [ "$#" -gt 0 ] && [ "${1#-}" = "$1" ]; then
  preset=$1
  shift
fi
if [ "$preset" = default ]; then
  build_dir=${BUILD_DIR:-build}
else
  build_dir=${BUILD_DIR:-build-$preset}
fi
prefixes=""
qt_packages=""
if [ "$(uname -s)" = Darwin ]; then
  qt=""
  while read -r module; do
    qt="$qt${qt:+;}$(brew --prefix "$module")"
  done < <(sed -n 's/^brew "\(qt[a-z0-9]*\)".*/\1/p' Brewfile)
  prefixes="-DCMAKE_PREFIX_PATH=$qt;$(brew --prefix icu4c);$(brew --prefix openssl@3)"
  qt_packages="-DQT_ADDITIONAL_PACKAGES_PREFIX_PATH=$qt"
fi
mkdir -p "$build_dir"
log="$build_dir/configure.log"
if ! cmake --preset "$preset" -B "$build_dir" ${BUILD_TYPE:+"-DCMAKE_BUILD_TYPE=$BUILD_TYPE"} \
  ${prefixes:+"$prefixes"} ${qt_packages:+"$qt_packages"} "$@" >"$log" 2>&1; then
  cat "$log" >&2
  echo "build.sh: configuring failed; the output above is in $log" >&2
  exit 1
fi
cmake --build "$build_dir"
