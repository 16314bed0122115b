#!/usr/bin/env bash
# Renders the window under the offscreen platform into docs/window.png,
# docs/path-quality.png and docs/window-WxH.png at three sizes, the tunnel section into docs/tunnel.png,
# and the status item's menu opened on Xvfb into docs/menu-bar.png (and with the tunnel on into
# docs/menu-bar-tunnel.png), all from recorded output.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh
build=${BUILD_DIR:-build}
LANG=en_US.UTF-8 "$build/tests/window_screenshot" docs/window.png docs/path-quality.png docs/tunnel.png

# An X server of this script's own, on the first free display, stopped by
# its pid when done.
exec {display_fd}<> <(:)
Xvfb -displayfd "$display_fd" -screen 0 1280x800x24 -nolisten tcp 2>/dev/null &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null; wait "$xvfb" 2>/dev/null || true' EXIT
read -r -u "$display_fd" display
LANG=en_US.UTF-8 DISPLAY=":$display" QT_QPA_PLATFORM=xcb "$build/tests/menu_bar_screenshot" docs/menu-bar.png docs/menu-bar-tunnel.png
echo "wrote docs/window.png, docs/path-quality.png, docs/window-{820x760,560x520,1920x1080}.png, docs/tunnel.png, docs/menu-bar.png and docs/menu-bar-tunnel.png"
