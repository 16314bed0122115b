#!/usr/bin/env bash
# Installs what the build and tests need, only what is missing, so a second
# run does nothing. On Debian: the packages below and any named as arguments,
# with apt-get (needs root or sudo only when something is missing). On macOS:
# the Brewfile, with Homebrew (the Debian names given as arguments are
# Debian's own and are not used there). Runs under the Mac's bash 3.2.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "$(uname -s)" = Darwin ]; then
  if ! command -v brew >/dev/null 2>&1; then
    echo "corridex: Homebrew is needed; install it from https://brew.sh and run this again" >&2
    exit 1
  fi
  brew bundle check --file=Brewfile >/dev/null 2>&1 || brew bundle install --file=Brewfile
  exit 0
fi

packages="cmake ninja-build g++ pkg-config libicu-dev nlohmann-json3-dev libssl-dev openssl
  qt6-base-dev qt6-svg-dev libgl-dev fonts-dejavu-core libgtest-dev libbenchmark-dev
  xvfb dbus x11-utils python3-dbus-next at-spi2-core python3-pyatspi
  python3 python3-jsonschema iproute2 vde2 nftables
  qtkeychain-qt6-dev libsecret-1-0 gnome-keyring $*"

missing=""
for package in $packages; do
  dpkg -s "$package" >/dev/null 2>&1 || missing="$missing $package"
done
[ -z "$missing" ] && exit 0

echo "Installing:$missing"
as_root=""
[ "$(id -u)" -eq 0 ] || as_root=sudo
# shellcheck disable=SC2086 # the lists are meant to split into words
$as_root apt-get update
# shellcheck disable=SC2086
DEBIAN_FRONTEND=noninteractive $as_root apt-get install -y --no-install-recommends $missing
# Debian starts squid's own service on installing it; the tests and the
# relay script start squid themselves, so no proxy is left listening.
case " $missing " in
  *" squid-openssl "*)
    if command -v systemctl >/dev/null 2>&1 && [ -d /run/systemd/system ]; then
      $as_root systemctl disable --now squid >/dev/null 2>&1 || true
    fi ;;
esac
