# What the shell tests share, sourced: check prints each outcome and counts
# the failures in $failures.
# shellcheck shell=bash
failures=0
check() { # what, then the test's command
  local what=$1
  shift
  if "$@"; then echo "ok:   $what"; else echo "FAIL: $what"; failures=$((failures + 1)); fi
}
