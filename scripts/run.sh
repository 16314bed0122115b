#!/usr/bin/env bash
# Sets up, builds and runs Corridex. Extra arguments go to the program. On
# macOS the program is the application bundle: without arguments it is
# opened as an application, with them its program is run in this terminal.
set -euo pipefail
cd "$(dirname "$0")/.."
# What setting up and building print goes to standard error, so that the
# program's own output (--json) is all there is on standard output.
bash scripts/setup.sh >&2
bash scripts/build.sh >&2
build_dir=${BUILD_DIR:-build}
if [ "$(uname -s)" = Darwin ]; then
  if [ "$#" -eq 0 ]; then
    exec open "$build_dir/main/Corridex.app"
  fi
  exec "$build_dir/main/Corridex.app/Contents/MacOS/Corridex" "$@"
fi
exec "$build_dir/main/corridex" "$@"
