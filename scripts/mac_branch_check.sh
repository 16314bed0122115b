#!/usr/bin/env bash
# A stand-in for the Mac's compiler, not a Mac build: on Linux, clang
# compiles every source with a platform branch as the Mac's branch, with the
# build's own flags and -Werror (scripts/mac_branch_check.py says how, and
# which Mac sources Linux's headers cannot carry). Uses build/ (built first
# when missing) and, where they are built, build-bench/ and build-fuzz/.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "$(uname -s)" = Darwin ]; then
  echo "mac_branch_check.sh: on a Mac the build itself compiles the Mac's branches; nothing to stand in for"
  exit 0
fi
bash scripts/setup.sh clang libc++-dev libc++abi-dev
build=${BUILD_DIR:-build}
[ -f "$build/compile_commands.json" ] || bash scripts/build.sh
builds="$build"
for extra in build-bench build-fuzz; do
  if [ -f "$extra/compile_commands.json" ]; then
    builds="$builds $extra"
  fi
done
# shellcheck disable=SC2086 # the list of builds is meant to split into words
python3 scripts/mac_branch_check.py $builds
