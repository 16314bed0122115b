#!/usr/bin/env bash
# Starts the tunnel's relay on a Linux host: squid (Debian's squid-openssl) as
# an HTTPS proxy from relay/squid.conf.in, accepting MPTCP as well as TCP
# (mptcpize, when installed and the kernel has MPTCP). In the foreground;
# SIGTERM, SIGINT or SIGHUP stops it. When squid stops by itself, the lines
# of its cache.log that say why are shown. Without --work its files are in a
# temporary folder, removed when it stops.
#
#   scripts/relay.sh --port 3129 --cert CERT --key KEY --passwords FILE \
#     [--allow CIDR]... [--hosts FILE] [--dns ADDRESS] [--max-connections N]
#     [--work DIR] [--tcp-only]
#
# Two helpers for setting one up:
#   scripts/relay.sh certificate DIR NAME-OR-ADDRESS   a CA (DIR/ca.pem, the
#       tunnel's --relay-ca) and the relay's certificate and key signed by it
#   scripts/relay.sh user FILE NAME                    adds NAME to the password
#       file with the password read from standard input
#   scripts/relay.sh client FILE HOST:PORT CA NAME     the client file to hand
#       to NAME: the relay's address, the CA (a PEM file, or "system" for a
#       certificate a public CA signed) and the user's name, never a password;
#       JSON ({"kind": "corridex relay client", "version": 1, "relay", "user",
#       "ca"}), which Relay settings' "Import…" reads. Needs neither root nor
#       squid.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"

if [ "${1:-}" = certificate ]; then
  dir=$2 subject=$3
  mkdir -p "$dir"
  if [[ "$subject" =~ ^[0-9.]+$ || "$subject" == *:* ]]; then san="IP:$subject"; else san="DNS:$subject"; fi
  openssl req -x509 -newkey rsa:2048 -nodes -days 825 -subj "/CN=corridex relay CA" \
    -keyout "$dir/ca-key.pem" -out "$dir/ca.pem" 2>/dev/null
  openssl req -newkey rsa:2048 -nodes -subj "/CN=$subject" \
    -keyout "$dir/relay-key.pem" -out "$dir/relay.csr" 2>/dev/null
  openssl x509 -req -in "$dir/relay.csr" -CA "$dir/ca.pem" -CAkey "$dir/ca-key.pem" \
    -CAcreateserial -days 825 -extfile <(printf "subjectAltName=%s\nextendedKeyUsage=serverAuth\n" "$san") \
    -out "$dir/relay.pem" 2>/dev/null
  rm -f "$dir/relay.csr"
  chmod 600 "$dir/ca-key.pem" "$dir/relay-key.pem"
  echo "relay.sh: $dir/ca.pem (for --relay-ca), $dir/relay.pem and $dir/relay-key.pem ($san)"
  exit 0
fi
if [ "${1:-}" = user ]; then
  file=$2 name=$3
  IFS= read -r password
  hash=$(printf '%s' "$password" | openssl passwd -apr1 -stdin)
  # The new file is made beside the old one, its owner's alone from the
  # start (mktemp's 600), then readable by its group (squid's, when an
  # existing file was given to it) and never by others, and moved over it.
  new=$(mktemp "$file.XXXXXX")
  said="added to"
  if [ -e "$file" ]; then
    chgrp --reference="$file" "$new" 2>/dev/null || true
    awk -F: -v name="$name" '$1 != name' "$file" > "$new"
    if awk -F: -v name="$name" '$1 == name { found = 1 } END { exit !found }' "$file"; then
      said="given a new password in"
    fi
  fi
  printf '%s:%s\n' "$name" "$hash" >> "$new"
  chmod 640 "$new"
  mv "$new" "$file"
  echo "relay.sh: $name $said $file (mode 640: its owner and group alone)"
  exit 0
fi

if [ "${1:-}" = client ]; then
  file=$2 address=$3 ca=$4 name=$5
  # Nothing in them that JSON would have to escape.
  unescaped='[\"[:cntrl:]]'
  for value in "$address" "$name"; do
    if [ -z "$value" ] || [[ "$value" =~ $unescaped ]]; then
      echo "relay.sh: client: the address and the name cannot be empty or hold \\, \" or control characters" >&2
      exit 2
    fi
  done
  if [ "$ca" = system ]; then
    pem=system
  elif grep -q -- "-----BEGIN CERTIFICATE-----" "$ca" 2>/dev/null; then
    # The certificates' lines alone, each ended by JSON's \n (base64,
    # dashes and spaces need no other escape).
    pem=$(tr -d '\r' < "$ca" |
      awk '/-----BEGIN CERTIFICATE-----/,/-----END CERTIFICATE-----/ { printf "%s\\n", $0 }')
  else
    echo "relay.sh: client: $ca is not a PEM certificate (or give system)" >&2
    exit 2
  fi
  printf '{"kind": "corridex relay client", "version": 1,\n "relay": "%s",\n "user": "%s",\n "ca": "%s"}\n' \
    "$address" "$name" "$pem" > "$file"
  echo "relay.sh: $file for $name at $address (no password in it: give that apart)"
  exit 0
fi

port=3129 cert="" key="" passwords="" hosts="" dns="" max=1024 work="" tcp_only=0
allow=()
while [ "$#" -gt 0 ]; do
  case "$1" in
    --port) port=$2; shift 2 ;;
    --cert) cert=$2; shift 2 ;;
    --key) key=$2; shift 2 ;;
    --passwords) passwords=$2; shift 2 ;;
    --allow) allow+=("$2"); shift 2 ;;
    --hosts) hosts=$2; shift 2 ;;
    --dns) dns=$2; shift 2 ;;
    --max-connections) max=$2; shift 2 ;;
    --work) work=$2; shift 2 ;;
    --tcp-only) tcp_only=1; shift ;;
    *) echo "relay.sh: unknown option $1" >&2; exit 2 ;;
  esac
done
for needed in cert key passwords; do
  if [ -z "${!needed}" ]; then
    echo "relay.sh: --$needed is needed" >&2
    exit 2
  fi
done
if ! command -v squid >/dev/null 2>&1; then
  echo "relay.sh: squid is not installed (Debian: apt-get install squid-openssl)" >&2
  exit 1
fi
temporary=""
if [ -z "$work" ]; then
  work=$(mktemp -d /tmp/corridex-relay.XXXXXX)
  temporary=1
  trap 'rm -rf "$work"' EXIT
fi
mkdir -p "$work"
# As many descriptors as the hard limit allows, at most 65,536: squid
# asking for more than that only logs a refusal at each start.
fds=65536
hard=$(ulimit -Hn)
if [ "$hard" != unlimited ] && [ "$hard" -lt "$fds" ]; then
  fds=$hard
fi
ulimit -Sn "$fds"
cp "$cert" "$work/relay.pem"
cp "$key" "$work/relay-key.pem"
cp "$passwords" "$work/passwords"
chmod 600 "$work/relay-key.pem" "$work/passwords"
if [ "$(id -u)" -eq 0 ]; then
  # squid started as root runs as its own user, which must read these.
  user=$(id -u proxy >/dev/null 2>&1 && echo proxy || echo nobody)
  chown -R "$user" "$work"
  effective="cache_effective_user $user"
else
  effective=""
fi
allow_acl="" allow_access=""
if [ "${#allow[@]}" -gt 0 ]; then
  allow_acl="acl listed dst ${allow[*]}"
  allow_access="http_access allow CONNECT listed"
fi
# The relay's own public addresses (the private ones are refused anyway).
own=$(hostname -I 2>/dev/null | tr ' ' '\n' |
  grep -Ev '^(10\.|127\.|169\.254\.|172\.(1[6-9]|2[0-9]|3[01])\.|192\.168\.|fe80:|fc|fd|::1$)' | tr '\n' ' ' || true)
own_acl="" own_access=""
if [ -n "${own// /}" ]; then
  own_acl="acl own dst $own"
  own_access="http_access deny own"
fi
dns_line=""
[ -n "$dns" ] && dns_line="dns_nameservers $dns"
hosts_line=""
[ -n "$hosts" ] && { cp "$hosts" "$work/hosts"; hosts_line="hosts_file $work/hosts"; }
sed -e "s|@PORT@|$port|" -e "s|@CERT@|$work/relay.pem|" -e "s|@KEY@|$work/relay-key.pem|" \
  -e "s|@PASSWORDS@|$work/passwords|" -e "s|@ALLOW@|$allow_acl|" \
  -e "s|@ALLOW_ACCESS@|$allow_access|" -e "s|@OWN@|$own_acl|" -e "s|@OWN_ACCESS@|$own_access|" -e "s|@DNS@|$dns_line|" -e "s|@MAX_CONNECTIONS@|$max|" \
  -e "s|@MAX_FILEDESCRIPTORS@|$fds|" \
  -e "s|@HOSTS@|$hosts_line|" -e "s|@WORK@|$work|g" "$here/relay/squid.conf.in" > "$work/squid.conf"
[ -n "$effective" ] && echo "$effective" >> "$work/squid.conf"
squid -k parse -f "$work/squid.conf" >"$work/parse.log" 2>&1 || { cat "$work/parse.log" >&2; exit 1; }

mptcp=""
if [ "$tcp_only" -eq 0 ] && command -v mptcpize >/dev/null 2>&1 &&
   [ "$(cat /proc/sys/net/mptcp/enabled 2>/dev/null || echo 0)" = 1 ]; then
  mptcp="mptcpize run"
fi
echo "relay.sh: squid on port $port${mptcp:+ (MPTCP and TCP)}, files in $work${temporary:+ (removed when it stops)}"
# A child, not exec'd: so that its reason can be shown when it stops by
# itself, and the temporary folder removed after it.
# shellcheck disable=SC2086 # "mptcpize run" is two words
$mptcp squid -N -f "$work/squid.conf" &
squid_pid=$!
stopping=""
trap 'stopping=1; kill -TERM "$squid_pid" 2>/dev/null || true' TERM INT HUP
status=0
wait "$squid_pid" || status=$?
# A trapped signal ends the first wait early: squid's own end comes after.
while kill -0 "$squid_pid" 2>/dev/null; do
  status=0
  wait "$squid_pid" || status=$?
done
if [ -z "$stopping" ]; then
  echo "relay.sh: squid stopped by itself (status $status); from $work/cache.log:" >&2
  grep -E 'FATAL|ERROR|Cannot|cannot' "$work/cache.log" 2>/dev/null | tail -n 5 | sed 's/^/  /' >&2 ||
    echo "  (nothing)" >&2
  exit $(( status == 0 ? 1 : status ))
fi
exit 0
