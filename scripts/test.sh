#!/usr/bin/env bash
# Sets up, builds and runs the whole test suite.
set -euo pipefail
cd "$(dirname "$0")/.."
# The tunnel's tests use squid as the relay and mptcpize to make it MPTCP.
bash scripts/setup.sh squid-openssl nginx-light mptcpize
bash scripts/build.sh
ctest --test-dir "${BUILD_DIR:-build}" --output-on-failure -j "$(getconf _NPROCESSORS_ONLN)"
