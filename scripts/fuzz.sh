#!/usr/bin/env bash
# Builds the libFuzzer targets with clang into build-fuzz/ and runs each for
# FUZZ_SECONDS (default 60), seeded from the recorded macOS output in
# tests/fixtures. Any finding (crash, sanitizer report, broken promise, leak)
# fails the run and leaves the input in build-fuzz/findings/.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh clang libclang-rt-14-dev
seconds=${FUZZ_SECONDS:-60}
build="build-fuzz"
cc=clang
cxx=clang++
if [ "$(uname -s)" = Darwin ]; then
  # Apple's clang ships no libFuzzer; Homebrew's LLVM does.
  llvm=$(brew --prefix llvm 2>/dev/null || true)
  if [ ! -x "$llvm/bin/clang++" ]; then
    echo "fuzz.sh: on macOS this needs Homebrew's LLVM (brew install llvm)" >&2
    exit 1
  fi
  cc="$llvm/bin/clang"
  cxx="$llvm/bin/clang++"
fi
CC=$cc CXX=$cxx bash scripts/build.sh fuzz

fixtures=tests/fixtures
seeds=$build/seeds
rm -rf "$seeds"
mkdir -p "$seeds"/{ifconfig,route,dns,power,any,scan,resolv,netlink,request,answer,routing,session,client} "$build/findings"
printf '\005\001\000\005\001\000\003\013example.lab\000\120' >"$seeds/request/socks-name"
printf '\005\002\000\001\005\001\000\004 \001\015\270\000\000\000\000\000\000\000\000\000\000\000\001\001\273' \
  >"$seeds/request/socks-v6"
printf 'CONNECT [2001:db8::1]:443 HTTP/1.1\r\nHost: [2001:db8::1]:443\r\n\r\n' >"$seeds/request/connect"
# A local login (RFC 1929), asked for by the last byte's high bit (port 150).
printf '\005\001\002\001\002me\002pw\005\001\000\001\001\002\003\004\000\226' >"$seeds/request/socks-login"
printf 'HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic realm="r"\r\n\r\n' \
  >"$seeds/answer/407"
printf '10.0.1.1 id 1 subflow dev up0 \n2001:db8::2 port 8080 id 2 signal backup \n' >"$seeds/answer/endpoints"
# Darwin's RTM_IFINFO (if_msghdr, 112 bytes) and RTM_NEWADDR (ifa_msghdr, 20).
{
  printf '\160\000\005\016\000\000\000\000\143\210\000\000\004\000'
  head -c 98 /dev/zero
  printf '\024\000\005\014\000\000\000\000\000\000\000\000\004\000'
  head -c 6 /dev/zero
} >"$seeds/routing/ifinfo-newaddr"
# A session's operations (tests/fuzz/fuzz_tunnel_session.cpp): 0 LEN BYTES
# from the client, 1 LEN BYTES from the relay, 2 and 3 their ends, 4 and 5
# their reads, 6 the time limit, 7 the next relay connection warm.
socks='\000\015\005\001\000\005\001\000\001\177\000\000\001\000\120'
# shellcheck disable=SC2059 # the operations are printf's escapes
printf "$socks"'\001\030HTTP/1.1 200 OK\r\n\r\nhello\000\004ping\004\005\002\003' \
  >"$seeds/session/socks-carried"
printf '\000\042CONNECT a.lab:443 HTTP/1.1\r\n\r\n\026\003\001\000\001\022HTTP/1.1 407 X\r\n\r\n\004' \
  >"$seeds/session/http-pipelined-refused"
# shellcheck disable=SC2059
printf '\007'"$socks"'\003\001\023HTTP/1.1 200 OK\r\n\r\n\004\005' >"$seeds/session/warm-retried"
printf '\000\003\005\001\000\006\004' >"$seeds/session/timed-out"
bash scripts/relay.sh client "$seeds/client/pem" relay.example.org:3129 tests/certificates/ca.pem alice >/dev/null
bash scripts/relay.sh client "$seeds/client/system" '[2001:db8::1]:443' system bob >/dev/null
printf '# generated\nnameserver 192.0.2.53\nnameserver fe80::1%%eth0\noptions edns0\n' \
  >"$seeds/resolv/sample"
for machine in "$fixtures"/*/; do
  name=$(basename "$machine")
  cp "$machine/ifconfig.txt" "$seeds/ifconfig/$name"
  cp "$machine/route.txt" "$seeds/route/$name"
  cp "$machine/dns.txt" "$seeds/dns/$name"
  cp "$machine/airport-power.txt" "$seeds/power/$name"
  cat "$machine"/*.txt > "$seeds/any/$name"
  # The scan target cuts its input into the five outputs at NUL bytes.
  for file in hardware-ports airport-power route dns ifconfig; do
    cat "$machine/$file.txt"
    printf '\0'
  done > "$seeds/scan/$name"
done

run() {
  local target=$1 seed=$2
  local corpus=$build/corpus/$target
  local log=$build/$target.log
  mkdir -p "$corpus"
  echo "== $target (${seconds}s)"
  local found=0
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
    "$build/tests/fuzz/$target" -max_total_time="$seconds" -print_final_stats=1 \
    -max_len=65536 -timeout=10 -rss_limit_mb=4096 -artifact_prefix="$build/findings/$target-" \
    "$corpus" "$seeds/$seed" >"$log" 2>&1 || found=$?
  grep -E '^(#[0-9]+[[:space:]]+DONE|stat::|==[0-9]+==|SUMMARY|broken promise)' "$log" || true
  return "$found"
}

status=0
run fuzz_utf8_decode any || status=1
run fuzz_trimmed_or_fallback power || status=1
run fuzz_first_match route || status=1
run fuzz_active_interface_names ifconfig || status=1
run fuzz_compact_dns dns || status=1
run fuzz_readers_match_reference any || status=1
run fuzz_scan scan || status=1
run fuzz_resolv_conf resolv || status=1
run fuzz_routing_messages routing || status=1
run fuzz_tunnel_request request || status=1
run fuzz_relay_answer answer || status=1
run fuzz_tunnel_session session || status=1
run fuzz_relay_client_file client || status=1
if [ "$(uname -s)" = Linux ]; then
  run fuzz_netlink netlink || status=1
fi
# The script's own check: a target that crashes on purpose must fail the run.
mkdir -p "$seeds/planted"
printf 'crash' >"$seeds/planted/crash"
if run fuzz_planted_crash planted >/dev/null; then
  echo "fuzz.sh: the planted crash went unnoticed" >&2
  status=1
else
  echo "== the planted crash was found, as it must be"
fi
rm -f "$build"/findings/fuzz_planted_crash-*
if [ "$status" -ne 0 ]; then
  echo "fuzzing found a fault; inputs in $build/findings/" >&2
fi
exit "$status"
