#!/usr/bin/env bash
# The set-up and build scripts choose by system: on macOS Homebrew with the
# Brewfile and Homebrew's Qt and ICU prefixes, on Debian apt-get for what
# dpkg says is missing. Stand-in uname, brew, dpkg, apt-get, id and cmake in
# a temporary folder at the front of PATH record how they were called;
# nothing is installed anywhere.
# The stand-ins' bodies are written for the stand-ins' own shell:
# shellcheck disable=SC2016
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# shellcheck source=tests/shell_checks.sh
source "$root/tests/shell_checks.sh"

standin() { # folder, name, body
  mkdir -p "$1"
  printf '#!/bin/sh\n%s\n' "$3" >"$1/$2"
  chmod +x "$1/$2"
}

# A Mac with Homebrew, whose bundle is not yet complete.
mac="$work/mac"
standin "$mac" uname 'echo Darwin'
standin "$mac" brew 'echo "$*" >>"'"$work"'/brew.log"
case "$1" in
  bundle) [ "$2" = check ] && exit 1; exit 0 ;;
  --prefix) echo "/opt/homebrew/opt/$2" ;;
esac'
standin "$mac" cmake 'echo "$*" >>"'"$work"'/cmake.log"'
PATH="$mac:/usr/bin:/bin" bash "$root/scripts/setup.sh" clang libclang-rt-14-dev
check "macOS: Homebrew checks the Brewfile" grep -qx "bundle check --file=Brewfile" "$work/brew.log"
check "macOS: and installs from it" grep -qx "bundle install --file=Brewfile" "$work/brew.log"
check "macOS: Debian names are not passed on" bash -c "! grep -q libclang '$work/brew.log'"
BUILD_DIR="$work/build" PATH="$mac:/usr/bin:/bin" bash "$root/scripts/build.sh"
check "macOS: the build is pointed at Homebrew's Qt modules, ICU and OpenSSL" \
  grep -q -- "-DCMAKE_PREFIX_PATH=/opt/homebrew/opt/qtbase;/opt/homebrew/opt/qtsvg;/opt/homebrew/opt/qtkeychain;/opt/homebrew/opt/icu4c;/opt/homebrew/opt/openssl@3" "$work/cmake.log"
check "macOS: Qt finds its modules in their own formulae's prefixes" \
  grep -q -- "-DQT_ADDITIONAL_PACKAGES_PREFIX_PATH=/opt/homebrew/opt/qtbase;/opt/homebrew/opt/qtsvg;/opt/homebrew/opt/qtkeychain\( \|$\)" "$work/cmake.log"
check "the build is the default preset's" grep -q -- "--preset default -B $work/build" "$work/cmake.log"
check "the Brewfile names Qt's modules, not the meta-formula" \
  bash -c "grep -q '^brew \"qtbase\"' '$root/Brewfile' && ! grep -q '^brew \"qt\"' '$root/Brewfile'"
# The checks a Mac leaves to its own build or to Linux say so in one line
# and start nothing.
rm -f "$work/cmake.log"
for script in libcxx_check mac_branch_check; do
  said=$(PATH="$mac:/usr/bin:/bin" bash "$root/scripts/$script.sh" 2>&1)
  check "macOS: $script.sh says in one line what it leaves and why" \
    test "$(printf '%s\n' "$said" | wc -l)" -eq 1 -a -n "$said"
done
check "macOS: and builds nothing" test ! -e "$work/cmake.log"

# A Mac without Homebrew: one line that says what to do, and a failure.
bare="$work/bare"
standin "$bare" uname 'echo Darwin'
set +e
message=$(PATH="$bare:/usr/bin:/bin" bash "$root/scripts/setup.sh" 2>&1)
status=$?
set -e
check "macOS without Homebrew: fails" test "$status" -ne 0
check "macOS without Homebrew: says to install it" \
  test "$message" = "corridex: Homebrew is needed; install it from https://brew.sh and run this again"

# Debian as root, with one package missing.
debian="$work/debian"
standin "$debian" uname 'echo Linux'
standin "$debian" id 'echo 0'
standin "$debian" dpkg '[ "$2" = libgtest-dev ] && exit 1; exit 0'
standin "$debian" apt-get 'echo "$*" >>"'"$work"'/apt.log"'
PATH="$debian:/usr/bin:/bin" bash "$root/scripts/setup.sh" >/dev/null
check "Debian: apt-get updates" grep -qx "update" "$work/apt.log"
check "Debian: and installs only what is missing" \
  grep -qx "install -y --no-install-recommends libgtest-dev" "$work/apt.log"
rm -f "$work/apt.log"
standin "$debian" dpkg 'exit 0'
PATH="$debian:/usr/bin:/bin" bash "$root/scripts/setup.sh" >/dev/null
check "Debian: nothing to do when all is there" test ! -e "$work/apt.log"

# relay.sh user: the password file is its owner's and group's alone after it,
# whatever it was before, and what was done is said.
passwords="$work/passwords"
printf 'old:x\n' >"$passwords"
chmod 666 "$passwords"
said=$(echo first | bash "$root/scripts/relay.sh" user "$passwords" alice)
check "relay.sh user: the file is mode 640 or tighter after it" \
  test "$(( 0$(stat -c %a "$passwords") & 037 ))" -eq 0
check "relay.sh user: keeps the other users" grep -q '^old:x$' "$passwords"
check "relay.sh user: says what it did" \
  test "$said" = "relay.sh: alice added to $passwords (mode 640: its owner and group alone)"
said=$(echo second | bash "$root/scripts/relay.sh" user "$passwords" alice)
check "relay.sh user: a user given again has one line" test "$(grep -c '^alice:' "$passwords")" -eq 1
check "relay.sh user: and that is said" \
  test "$said" = "relay.sh: alice given a new password in $passwords (mode 640: its owner and group alone)"
rm -f "$passwords"
echo third | bash "$root/scripts/relay.sh" user "$passwords" bob >/dev/null
check "relay.sh user: a new file is mode 640 too" test "$(stat -c %a "$passwords")" = 640
check "relay.sh user: and leaves no file beside it" \
  test "$(find "$work" -maxdepth 1 -name 'passwords*' | wc -l)" -eq 1

# run.sh: standard output is the program's alone; setting up and building
# print on standard error.
runner="$work/runner"
mkdir -p "$runner/scripts" "$runner/build/main"
cp "$root/scripts/run.sh" "$runner/scripts/"
printf 'echo setting up\n' >"$runner/scripts/setup.sh"
printf 'echo ninja: no work to do.\n' >"$runner/scripts/build.sh"
standin "$runner/build/main" corridex 'echo "{\"args\": \"$*\"}"'
out=$(PATH="$debian:/usr/bin:/bin" bash "$runner/scripts/run.sh" --json 2>/dev/null)
check "run.sh --json: standard output is the program's JSON alone" \
  test "$out" = '{"args": "--json"}'

exit "$failures"
