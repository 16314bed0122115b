#!/usr/bin/env bash
# Static analysis: clang-format leaves the tree unchanged, clang-tidy (checks
# in .clang-tidy) and clazy's Qt-aware checks find nothing. The compiler's
# -Wall -Wextra -Wpedantic already run as errors in every build.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh clang-format clang-tidy clazy
build=${BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja -DCORRIDEX_WERROR=ON >/dev/null
# The toolkit's generated sources (moc) must exist for the analysis.
cmake --build "$build" --target corridex_ui_autogen >/dev/null

mapfile -t sources < <(git ls-files '*.cpp' '*.h')
echo "== clang-format"
clang-format --dry-run -Werror "${sources[@]}"

echo "== clang-tidy"
# The fuzz targets are built only by the clang fuzz build; analyse them
# with its compile commands when it is there.
run-clang-tidy -p "$build" -quiet "$PWD/(scanner|ui|main|tests)/[^/]*\.cpp$" >"$build/clang-tidy.log" 2>&1 \
  || { grep -E 'warning:|error:' "$build/clang-tidy.log"; exit 1; }
if [ -f build-fuzz/compile_commands.json ]; then
  run-clang-tidy -p build-fuzz -quiet "$PWD/tests/fuzz/.*\.cpp$" >build-fuzz/clang-tidy.log 2>&1 \
    || { grep -E 'warning:|error:' build-fuzz/clang-tidy.log; exit 1; }
fi

echo "== clazy"
# Google Test's registration statics are not ours to change.
mapfile -t qt_sources < <(git ls-files 'ui/*.cpp' 'main/*.cpp' 'tests/window_*.cpp')
clazy-standalone -p "$build" --checks=level0,level1,no-non-pod-global-static \
  --ignore-dirs='^/usr/' "${qt_sources[@]}" 2>&1 | tee "$build/clazy.log" | grep -E 'warning:|error:' && exit 1
echo "lint: clean"
