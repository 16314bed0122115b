#!/usr/bin/env bash
# A stand-in for Apple's toolchain on Debian: the core and the command line
# (no window) with their tests, built with clang and libc++ as on a Mac, into
# build-libcxx/, and the tests run. GoogleTest is built from Debian's source
# package with the same standard library, since Debian's prebuilt one is for
# libstdc++.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "$(uname -s)" = Darwin ]; then
  echo "libcxx_check.sh: on macOS the default build already is Apple's clang with libc++ (scripts/test.sh); nothing to stand in for"
  exit 0
fi
bash scripts/setup.sh clang libc++-dev libc++abi-dev googletest
# Debian's googletest package puts its source here.
CC=clang CXX=clang++ bash scripts/build.sh libcxx -DCORRIDEX_GTEST_SOURCE=/usr/src/googletest
ctest --test-dir build-libcxx --output-on-failure -j "$(getconf _NPROCESSORS_ONLN)"
