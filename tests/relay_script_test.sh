#!/usr/bin/env bash
# scripts/relay.sh with the real squid, in a network namespace of its own
# (needs root and squid; skips, status 77, otherwise): with its port taken it
# says why from squid's cache.log; running, it asks for no more descriptors
# than the hard limit allows, writes no access.log line for connections
# that send no request (health probes) and no cache.log line for failed TLS
# handshakes; without --work it leaves no folder behind.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
if [ "$(id -u)" -ne 0 ] || ! command -v squid >/dev/null || ! command -v unshare >/dev/null; then
  echo "skipped: needs root, squid (scripts/setup.sh) and unshare"
  exit 77
fi
work=$(mktemp -d)
chmod 755 "$work" # squid runs as its own user and reaches its folder through it
trap 'rm -rf "$work"' EXIT
# shellcheck source=tests/shell_checks.sh
source "$root/tests/shell_checks.sh"
cd "$work"
bash "$root/scripts/relay.sh" certificate . 127.0.0.1 >/dev/null
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=other" -keyout other-key.pem \
  -out other.pem 2>/dev/null
echo secret | bash "$root/scripts/relay.sh" user passwords alice >/dev/null

# The port in use: one line of why, from cache.log, and a failure.
cat >taken.sh <<EOT
ip link set lo up
python3 -c 'import socket, time
s = socket.socket(); s.bind(("0.0.0.0", 3129)); s.listen(); time.sleep(20)' &
sleep 0.5
bash "$root/scripts/relay.sh" --port 3129 --cert relay.pem --key relay-key.pem --passwords passwords \
  --tcp-only
status=\$?
kill %1
exit \$status
EOT
set +e
taken=$(unshare -n bash taken.sh 2>&1)
status=$?
set -e
said=$taken
check "port taken: relay.sh fails" test "$status" -ne 0
check "port taken: and says why, from cache.log" \
  grep -q "Address already in use" <<<"$said"
check "no setrlimit refusal at start" bash -c "! grep -q setrlimit <<<'$said'"

# Running: five health probes (connect, close), five clients with the wrong
# CA, one request.
cat >running.sh <<'EOT'
ip link set lo up
bash "$1/scripts/relay.sh" --port 3129 --cert relay.pem --key relay-key.pem --passwords passwords \
  --work "$PWD/relay" --tcp-only &
for _ in $(seq 100); do ss -Hltn 'sport = :3129' | grep -q . && break; sleep 0.1; done
python3 - <<'PY'
import socket, ssl
for _ in range(5):
    socket.create_connection(("127.0.0.1", 3129)).close()
wrong = ssl.create_default_context(cafile="other.pem")
for _ in range(5):
    try:
        wrong.wrap_socket(socket.create_connection(("127.0.0.1", 3129)), server_hostname="127.0.0.1")
    except ssl.SSLError:
        pass
right = ssl.create_default_context(cafile="ca.pem")
s = right.wrap_socket(socket.create_connection(("127.0.0.1", 3129)), server_hostname="127.0.0.1")
s.sendall(b"CONNECT 127.0.0.1:9 HTTP/1.1\r\nHost: 127.0.0.1:9\r\n\r\n")
print(s.recv(12).decode())
PY
kill %1
wait
EOT
said=$(unshare -n bash running.sh "$root" 2>&1)
check "running: the one request is answered" grep -q "HTTP/1.1 407" <<<"$said"
check "running: access.log has the request's line alone" test "$(grep -c . relay/access.log)" -eq 1
check "running: cache.log has no line for the failed handshakes" \
  bash -c "! grep -q 'accepting a TLS connection' relay/cache.log"
check "running: no setrlimit refusal in cache.log" bash -c "! grep -q setrlimit relay/cache.log"
# The test target beside squid: reached through the relay with the login
# (a download, an upload read to its end), and no other port of loopback.
cat >target.sh <<'EOT'
ip link set lo up
bash "$1/scripts/relay.sh" --port 3129 --cert relay.pem --key relay-key.pem --passwords passwords \
  --work "$PWD/target" --tcp-only &
for _ in $(seq 100); do
  ss -Hltn 'sport = :3129' | grep -q . && ss -Hltn 'sport = :3139' | grep -q . && break
  sleep 0.1
done
python3 - <<'PY'
import base64, socket, ssl
login = base64.b64encode(b"alice:secret").decode()
def through(port, request):
    context = ssl.create_default_context(cafile="ca.pem")
    s = context.wrap_socket(socket.create_connection(("127.0.0.1", 3129)), server_hostname="127.0.0.1")
    s.sendall(f"CONNECT 127.0.0.1:{port} HTTP/1.1\r\nProxy-Authorization: Basic {login}\r\n\r\n".encode())
    head = b""
    while b"\r\n\r\n" not in head:
        head += s.recv(1)
    if b" 200 " not in head.split(b"\r\n")[0] + b" ":
        return head.split(b"\r\n")[0].decode()
    s.sendall(request)
    answer = b""
    while len(answer) < 1 << 20:
        part = s.recv(1 << 16)
        if not part:
            break
        answer += part
        if request.startswith(b"PUT") and b"\r\n\r\n" in answer:
            break
    return answer.split(b"\r\n")[0].decode() + f" {len(answer)}"
print("download:", through(3139, b"GET /corridex-test HTTP/1.1\r\nHost: t\r\nRange: bytes=0-99999\r\n"
                           b"Connection: close\r\n\r\n"))
print("upload:", through(3139, b"PUT /corridex-test HTTP/1.1\r\nHost: t\r\nContent-Length: 500000\r\n\r\n"
                          + bytes(500000)))
print("other port:", through(3129, b""))
PY
kill %1
wait
EOT
said=$(unshare -n bash target.sh "$root" 2>&1)
check "test target: the download through the relay" grep -q "download: HTTP/1.1 206" <<<"$said"
check "test target: the upload answered" grep -q "upload: HTTP/1.1 204" <<<"$said"
check "test target: another port of loopback refused" grep -q "other port: HTTP/1.1 403" <<<"$said"
check "test target: the download file made once, sparse" \
  test "$(stat -c %s target/test-target/corridex-test)" -eq 1073741824 -a \
  "$(stat -c %b target/test-target/corridex-test)" -lt 100
check "test target: nginx stopped with the relay" test ! -e target/test-target.pid
folder=$(sed -n 's/.*files in \(.*\) (removed when it stops)$/\1/p' <<<"$taken")
check "without --work it leaves no folder behind: ${folder:-none named}" \
  test -n "$folder" -a ! -e "$folder"
exit "$failures"
