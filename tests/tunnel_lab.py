"""The tunnel's network: a client namespace with uplinks (netns_lab's links,
each optionally shaped with tbf and delayed with vde_wirefilter), a relay
namespace (netns_lab's server: squid at RELAY:3129 started by
scripts/relay.sh) and a destination namespace behind the relay, where a
small server checks what it is sent. Traffic stays inside these
namespaces. Needs root, iproute2, vde2, nftables, squid-openssl, openssl."""
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import netns_lab  # noqa: E402

RELAY = netns_lab.SERVER
RELAY_PORT = 3129
DESTINATION = "10.98.0.2"
DESTINATION_PORT = 9000
DESTINATION_NAME = "destination.lab"
ECHO_PORT = 9001  # the destination's echo: until the end of its input, then it closes
USER, PASSWORD = "tester", "lab-password-7f3"
RELAY_CONGESTION = "bbr"  # the relay's TCP congestion control
ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

# The destination's protocol, for the checks: the client sends an 8-byte
# upload length, the upload, and an 8-byte download length; the server
# answers with the upload's SHA-256 and then that many bytes of a 1 MiB
# pattern repeated, which the client makes again (SHA-256 in counter mode). Each accepted connection is
# counted in a file.
# What both ends of the checks share: the pattern and an exact read (short
# only at the end of the stream).
SHARED = r'''
import hashlib
PATTERN = b"".join(hashlib.sha256(i.to_bytes(8, "big")).digest() for i in range(1 << 15))
def exact(c, n):
    data = bytearray()
    while len(data) < n:
        part = c.recv(min(1 << 20, n - len(data)))
        if not part:
            break
        data += part
    return bytes(data)
'''
# Both servers' listener at ADDRESS PORT (argv[1], argv[2]): serve(c) on a
# thread of its own for each connection, once accepted() has counted it.
ACCEPT = r'''
s = socket.socket()
s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind((sys.argv[1], int(sys.argv[2])))
s.listen(512)
while True:
    c, _ = s.accept()
    accepted()
    threading.Thread(target=serve, args=(c,), daemon=True).start()
'''
DESTINATION_SERVER = SHARED + r'''
import socket, sys, threading
count_file = sys.argv[3]
lock = threading.Lock()
def serve(c):
    try:
        head = exact(c, 8)
        if len(head) < 8:
            raise EOFError
        size = int.from_bytes(head, "big")
        digest = hashlib.sha256()
        left = size
        while left:
            part = c.recv(min(1 << 20, left))
            if not part:
                raise EOFError
            digest.update(part)
            left -= len(part)
        tail = exact(c, 8)
        if len(tail) < 8:
            raise EOFError
        want = int.from_bytes(tail, "big")
        c.sendall(digest.digest())
        while want > 0:
            piece = PATTERN[:want]
            c.sendall(piece)
            want -= len(piece)
    except (OSError, EOFError):
        pass
    c.close()
def accepted():
    with lock:
        with open(count_file, "a") as f:
            f.write("1\n")
''' + ACCEPT
ECHO_SERVER = r'''
import socket, sys, threading
def serve(c):
    try:
        while True:
            data = c.recv(1 << 16)
            if not data:
                break
            c.sendall(data)
    except OSError:
        pass
    c.close()
def accepted():
    pass
''' + ACCEPT


def missing_tools():
    tools = netns_lab.missing_tools() + [t for t in ("squid", "openssl", "tc") if shutil.which(t) is None]
    if not os.path.exists("/usr/lib/squid/basic_ncsa_auth"):
        tools.append("squid's basic_ncsa_auth")
    return tools


class TunnelLab(netns_lab.Lab):
    def __init__(self, tag):
        super().__init__(tag)
        self.destination = f"cdx-dst-{tag}"
        self.add_namespace(self.destination)
        self.ip(self.server, "link", "add", "to-dst", "type", "veth", "peer", "name", "from-relay",
                "netns", self.destination)
        self.ip(self.server, "addr", "add", "10.98.0.1/30", "dev", "to-dst")
        self.ip(self.server, "link", "set", "to-dst", "up")
        self.ip(self.destination, "addr", "add", f"{DESTINATION}/30", "dev", "from-relay")
        self.ip(self.destination, "link", "set", "from-relay", "up")
        self.ip(self.destination, "route", "add", "default", "via", "10.98.0.1")
        self.accepted_file = os.path.join(self.work, "accepted")
        open(self.accepted_file, "w").close()
        self.background.append(subprocess.Popen(
            ["ip", "netns", "exec", self.destination, sys.executable, "-c", DESTINATION_SERVER,
             DESTINATION, str(DESTINATION_PORT), self.accepted_file]))
        self.background.append(subprocess.Popen(
            ["ip", "netns", "exec", self.destination, sys.executable, "-c", ECHO_SERVER,
             DESTINATION, str(ECHO_PORT)]))
        self.relay_process = None
        # Squid runs as its own user: its folder is outside the lab's private one.
        self.relay_work = tempfile.mkdtemp(prefix="cdx-relay-")
        os.chmod(self.relay_work, 0o755)
        self.certificates = os.path.join(self.work, "certs")
        subprocess.run(["bash", os.path.join(ROOT, "scripts/relay.sh"), "certificate", self.certificates,
                        RELAY], check=True, capture_output=True)
        self.ca = os.path.join(self.certificates, "ca.pem")
        self.passwords = os.path.join(self.work, "passwords")
        subprocess.run(["bash", os.path.join(ROOT, "scripts/relay.sh"), "user", self.passwords, USER],
                       input=PASSWORD + "\n", text=True, check=True)
        self.password_file = os.path.join(self.work, "relay-password")
        with open(self.password_file, "w") as f:
            f.write(PASSWORD + "\n")
        os.chmod(self.password_file, 0o600)
        self.wait_for_destination()

    def wait_for_destination(self):
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            if netns_lab.run("ip", "netns", "exec", self.destination, "ss", "-Hltn",
                             f"sport = :{DESTINATION_PORT}").stdout.strip():
                return
            time.sleep(0.05)
        raise RuntimeError("the destination server did not start")

    def uplink(self, interface, mbit=None, delay_ms=None, metric=None):
        """A client uplink to the relay, shaped to mbit each way when given."""
        middle = self.link(interface, delay_ms=delay_ms, metric=metric)
        n = self.links
        if mbit is not None:
            for ns, dev in ((self.client, interface), (self.server, f"s{n}")):
                self.ip(ns, "link", "set", dev, "txqueuelen", "1000")
                netns_lab.run("tc", "-n", ns, "qdisc", "add", "dev", dev, "root", "tbf", "rate",
                              f"{mbit}mbit", "burst", "64kb", "latency", "100ms")
        return middle

    def blackhole(self, middle, on=True):
        """Drops everything crossing a link's middle namespace (nftables)."""
        if on:
            rules = ("table bridge blackhole {\n chain forward {\n"
                     "  type filter hook forward priority 0; drop\n }\n}\n")
            netns_lab.run("ip", "netns", "exec", middle, "nft", "-f", "-", input=rules)
        else:
            netns_lab.run("ip", "netns", "exec", middle, "nft", "delete", "table", "bridge", "blackhole")

    def start_relay(self, mptcp=True, extra=(), congestion=None):
        log = open(os.path.join(self.work, "relay.log"), "a")
        hosts = os.path.join(self.work, "hosts")
        with open(hosts, "w") as f:
            f.write(f"{DESTINATION} {DESTINATION_NAME}\n")
        # As the README asks of a relay: BBR (per namespace, as sysctl is).
        netns_lab.run("ip", "netns", "exec", self.server, "sysctl", "-qw",
                      f"net.ipv4.tcp_congestion_control={congestion or RELAY_CONGESTION}", check=False)
        command = ["ip", "netns", "exec", self.server, "bash", os.path.join(ROOT, "scripts/relay.sh"),
                   "--port", str(RELAY_PORT), "--cert", os.path.join(self.certificates, "relay.pem"),
                   "--key", os.path.join(self.certificates, "relay-key.pem"),
                   "--passwords", self.passwords, "--allow", f"{DESTINATION}/32", "--hosts", hosts,
                   "--dns", "127.0.0.1", "--work", self.relay_work, *extra]
        if not mptcp:
            command.append("--tcp-only")
        self.relay_process = subprocess.Popen(command, stdout=log, stderr=log, start_new_session=True)
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline:
            if netns_lab.run("ip", "netns", "exec", self.server, "ss", "-Hltn",
                             f"sport = :{RELAY_PORT}").stdout.strip():
                return
            if self.relay_process.poll() is not None:
                break
            time.sleep(0.1)
        with open(os.path.join(self.work, "relay.log")) as f:
            raise RuntimeError("the relay did not start:\n" + f.read())

    def stop_relay(self):
        if self.relay_process is not None:
            self.stop_group(self.relay_process)
            self.relay_process = None

    def accepted(self):
        with open(self.accepted_file) as f:
            return len(f.read().split())

    def tunnel(self, program, *options, mode="spread", uplinks=("up0", "up1"), password=True,
               ca=None, listen_port=1080):
        """Starts the tunnel in the client namespace, --json; returns the process."""
        command = ["ip", "netns", "exec", self.client, program, "--tunnel", "--json",
                   "--relay", f"{RELAY}:{RELAY_PORT}", "--relay-ca", ca or self.ca,
                   "--relay-user", USER, "--listen", f"127.0.0.1:{listen_port}", "--mode", mode]
        for uplink in uplinks:
            command += ["--uplink", uplink]
        if password:
            command += ["--relay-password-file", self.password_file if password is True else password]
        command += list(options)
        process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                                   start_new_session=True)
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline and process.poll() is None:
            if netns_lab.run("ip", "netns", "exec", self.client, "ss", "-Hltn",
                             f"sport = :{listen_port}").stdout.strip():
                return process
            time.sleep(0.05)
        return process

    def in_client(self, code, *args, timeout=120):
        """Runs a Python snippet in the client namespace; returns its output."""
        return subprocess.run(["ip", "netns", "exec", self.client, sys.executable, "-c", code, *args],
                              capture_output=True, text=True, timeout=timeout)

    def close(self):
        self.stop_relay()
        super().close()
        shutil.rmtree(self.relay_work, ignore_errors=True)


# A client of the tunnel, run in the client namespace: through SOCKS 5 (IPv4,
# or a domain name) or HTTP CONNECT, uploads and downloads, and prints one
# JSON line with what it saw.
CLIENT = SHARED + r'''
import json, os, socket, struct, sys, time
protocol, proxy_port, host, port, upload, download = sys.argv[1:7]
port, upload, download = int(port), int(upload), int(download)
result = {}
start = time.monotonic()
s = socket.create_connection(("127.0.0.1", int(proxy_port)), timeout=60)
if protocol == "socks":
    s.sendall(b"\x05\x01\x00")
    result["method"] = exact(s, 2).hex()
    try:
        address = b"\x01" + socket.inet_aton(host)
    except OSError:
        address = b"\x03" + bytes([len(host)]) + host.encode()
    s.sendall(b"\x05\x01\x00" + address + struct.pack(">H", port))
    reply = exact(s, 10)
    result["reply"] = reply[1] if len(reply) > 1 else None
    ok = result["reply"] == 0
else:
    s.sendall(f"CONNECT {host}:{port} HTTP/1.1\r\nHost: {host}:{port}\r\n\r\n".encode())
    head = b""
    while b"\r\n\r\n" not in head:
        part = s.recv(1)
        if not part:
            break
        head += part
    result["status"] = int(head.split(b" ")[1]) if head.startswith(b"HTTP/") else None
    rest = b""
    if result["status"] != 200:
        try:
            rest = s.recv(4096)
        except OSError:
            pass
    result["body"] = rest.decode(errors="replace")
    ok = result["status"] == 200
result["connectedMs"] = (time.monotonic() - start) * 1000
if ok:
    sent = os.urandom(upload)
    s.sendall(struct.pack(">Q", upload) + sent + struct.pack(">Q", download))
    result["uploadMatches"] = exact(s, 32) == hashlib.sha256(sent).digest()
    # Each byte against the pattern at its place.
    left, offset, matches, twice = download, 0, True, PATTERN + PATTERN
    while left:
        part = s.recv(min(1 << 20, left))
        if not part:
            break
        at = offset % len(PATTERN)
        matches = matches and part == twice[at:at + len(part)]
        offset += len(part)
        left -= len(part)
    result["downloaded"] = download - left
    result["downloadMatches"] = matches and left == 0
result["seconds"] = time.monotonic() - start
print(json.dumps(result))
'''
