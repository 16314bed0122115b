#!/usr/bin/env bash
# Static analysis: the shell scripts parse and shellcheck finds nothing,
# clang-format leaves the tree unchanged, clang-tidy (checks
# in .clang-tidy) and clazy's Qt-aware checks find nothing. The compiler's
# -Wall -Wextra -Wpedantic already run as errors in every build.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh clang-format clang-tidy clazy shellcheck

echo "== shell scripts"
for script in scripts/*.sh tests/*.sh .ci/run; do
  bash -n "$script"
done
shellcheck scripts/*.sh tests/*.sh .ci/run

if [ "$(uname -s)" = Darwin ]; then
  echo "lint.sh: clang-format, clang-tidy and clazy are left to Linux: the tree is held to Debian 12's (clang 14, clazy 1.11), and Homebrew's are other versions with other rules"
  echo "lint: clean (shell scripts)"
  exit 0
fi

build=${BUILD_DIR:-build}
mkdir -p "$build"
cmake --preset default -B "$build" >"$build/configure.log" 2>&1 || { cat "$build/configure.log"; exit 1; }
# The toolkit's generated sources (moc) and the version header must exist
# for the analysis.
cmake --build "$build" --target corridex_app_autogen corridex_ui_autogen corridex_menubar_autogen corridex_main_autogen >/dev/null

echo "== clang-format"
git ls-files -z '*.cpp' '*.h' '*.mm' | xargs -0 clang-format --dry-run -Werror

echo "== clang-tidy"
run-clang-tidy -p "$build" -quiet "$PWD/(system|scanner|probe|tunnel|report|cli|app|ui|menubar|main|tests)(/[a-z_]+)?/[^/]*\.cpp$" >"$build/clang-tidy.log" 2>&1 \
  || { grep -E 'warning:|error:' "$build/clang-tidy.log"; exit 1; }
# The fuzz targets and benchmarks have builds of their own; analyse them with
# their compile commands where those builds are there.
for extra in "build-fuzz tests/fuzz" "build-bench bench"; do
  # shellcheck disable=SC2086 # two words: the build and the sources
  set -- $extra
  if [ -f "$1/compile_commands.json" ]; then
    run-clang-tidy -p "$1" -quiet "$PWD/$2/.*\.cpp$" >"$1/clang-tidy.log" 2>&1 \
      || { grep -E 'warning:|error:' "$1/clang-tidy.log"; exit 1; }
  fi
done

echo "== clazy"
# Google Test's registration statics are not ours to change.
# A finding fails the run whether or not clazy's exit status says so.
# The other system's own files are not in this build's compile commands.
status=0
if [ "$(uname -s)" = Darwin ]; then other=linux; else other=macos; fi
git ls-files -z 'app/*.cpp' 'ui/*.cpp' 'menubar/*.cpp' 'main/*.cpp' 'tests/window_*.cpp' 'tests/network_status_test.cpp' 'tests/relay_*.cpp' \
  'tests/card_page_test.cpp' 'tests/probe_section_test.cpp' ":(exclude)*_${other}.cpp" |
  xargs -0 clazy-standalone -p "$build" --checks=level0,level1,no-non-pod-global-static \
    --ignore-dirs='^/usr/' >"$build/clazy.log" 2>&1 || status=$?
if [ "$status" -ne 0 ] || grep -qE 'warning:|error:' "$build/clazy.log"; then
  grep -E 'warning:|error:' "$build/clazy.log" || cat "$build/clazy.log"
  exit 1
fi
echo "lint: clean"
