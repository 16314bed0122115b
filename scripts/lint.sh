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
cmake --build "$build" --target corridex_app_autogen >/dev/null

mapfile -t sources < <(git ls-files '*.cpp' '*.h')
echo "== clang-format"
clang-format --dry-run -Werror "${sources[@]}"

echo "== clang-tidy"
run-clang-tidy -p "$build" -quiet "$PWD/(scanner|ui|main|tests)/[^/]*\.cpp$" >"$build/clang-tidy.log" 2>&1 \
  || { grep -E 'warning:|error:' "$build/clang-tidy.log"; exit 1; }
# The fuzz targets and benchmarks have builds of their own; analyse them with
# their compile commands where those builds are there.
for extra in "build-fuzz tests/fuzz" "build-bench bench"; do
  set -- $extra
  if [ -f "$1/compile_commands.json" ]; then
    run-clang-tidy -p "$1" -quiet "$PWD/$2/.*\.cpp$" >"$1/clang-tidy.log" 2>&1 \
      || { grep -E 'warning:|error:' "$1/clang-tidy.log"; exit 1; }
  fi
done

echo "== clazy"
# Google Test's registration statics are not ours to change.
mapfile -t qt_sources < <(git ls-files 'ui/*.cpp' 'main/*.cpp' 'tests/window_*.cpp')
clazy-standalone -p "$build" --checks=level0,level1,no-non-pod-global-static \
  --ignore-dirs='^/usr/' "${qt_sources[@]}" 2>&1 | tee "$build/clazy.log" | grep -E 'warning:|error:' && exit 1
echo "lint: clean"
