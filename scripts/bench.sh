#!/usr/bin/env bash
# Builds the benchmarks (Release, into build-bench/) and runs them all, each
# figure beside its floor from the same run. Not part of the tests.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh libbenchmark-dev python3 squid-openssl mptcpize socat curl nginx-light
bash scripts/build.sh bench
# Google Benchmark reports a case that fails ("ERROR OCCURRED") and still
# exits 0: such a case fails this script.
google_bench() {
  local log
  log=$(mktemp)
  "$@" 2>&1 | tee "$log"
  if grep -q "ERROR OCCURRED" "$log"; then
    rm -f "$log"
    echo "bench.sh: $1 reported an error" >&2
    exit 1
  fi
  rm -f "$log"
}
google_bench build-bench/bench/reader_bench --benchmark_repetitions=3 --benchmark_report_aggregates_only=true
google_bench build-bench/bench/runner_bench --benchmark_min_time=2
google_bench build-bench/bench/scan_bench
python3 bench/startup.py build-bench 31
build-bench/bench/gui_stall 10
build-bench/bench/gui_stall 10 --changing
# The stand-in tools below are the Mac's.
export CORRIDEX_COLLECTOR=macos
if [ "$(id -u)" -eq 0 ]; then python3 bench/watch_bench.py build-bench/main/corridex 10; else echo "watch_bench: skipped, needs root"; fi
if [ "$(id -u)" -eq 0 ]; then python3 bench/hostile_tools.py build-bench/main/corridex; else echo "hostile_tools: skipped, needs root"; fi
if [ "$(id -u)" -eq 0 ]; then python3 bench/probe_bench.py build-bench/main/corridex; else echo "probe_bench: skipped, needs root"; fi
if [ "$(id -u)" -eq 0 ]; then python3 bench/late_answers.py build-bench/main/corridex; else echo "late_answers: skipped, needs root"; fi
if [ "$(id -u)" -eq 0 ]; then python3 bench/menu_bar_idle.py build-bench/main/corridex; else echo "menu_bar_idle: skipped, needs root"; fi
if [ "$(id -u)" -eq 0 ]; then python3 bench/tunnel_bench.py build-bench/main/corridex; else echo "tunnel_bench: skipped, needs root"; fi
