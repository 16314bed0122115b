#!/usr/bin/env bash
# Builds everything with AddressSanitizer, UndefinedBehaviorSanitizer and
# LeakSanitizer into build-sanitize/ and runs the whole test suite under them,
# the window tests included; then the same with ThreadSanitizer into
# build-tsan/, for the scan's worker threads and the window's hand-off of
# results. Any finding fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
jobs=$(getconf _NPROCESSORS_ONLN)
if [ "$(uname -s)" = Darwin ]; then
  # Apple's clang has no leak detection; Homebrew's LLVM has.
  llvm=$(brew --prefix llvm 2>/dev/null || true)
  if [ ! -x "$llvm/bin/clang++" ]; then
    echo "sanitize.sh: on macOS this needs Homebrew's LLVM (brew install llvm)" >&2
    exit 1
  fi
  export CC="$llvm/bin/clang" CXX="$llvm/bin/clang++"
fi

echo "== ASan, UBSan, LSan"
bash scripts/build.sh sanitize
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1:suppressions=$PWD/tests/asan.supp \
  LSAN_OPTIONS=suppressions=$PWD/tests/sanitizer.supp:print_suppressions=0 \
  UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
  ctest --test-dir build-sanitize --output-on-failure -j "$jobs"

echo "== TSan"
bash scripts/build.sh tsan
TSAN_OPTIONS="halt_on_error=1:exitcode=66:second_deadlock_stack=1:suppressions=$PWD/tests/tsan.supp" \
  ctest --test-dir build-tsan --output-on-failure -j "$jobs"
