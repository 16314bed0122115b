#!/usr/bin/env bash
# Renders the window under the offscreen platform into docs/window.png.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh
LANG=en_US.UTF-8 "${BUILD_DIR:-build}/tests/window_screenshot" docs/window.png docs/path-quality.png
echo "wrote docs/window.png and docs/path-quality.png"
