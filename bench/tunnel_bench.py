#!/usr/bin/env python3
"""The tunnel, measured in namespaces of its own (needs root; the lab of
tests/tunnel_lab.py: a client with two uplinks shaped with tbf and delayed
with vde_wirefilter, squid under mptcpize as the relay, a destination behind
it). Each figure stands beside its floor from the same run:

- spread, 8 parallel downloads over 20 + 20 Mbit/s, against the sum of one
  download by each link alone; and eight such rounds back to back (8 x 8
  MiB each; TUNNEL_BENCH_ROUNDS), each round's figure and how its
  connections were split, for this program and, with
  TUNNEL_BENCH_BEFORE=PROGRAM, another one (main's) in the same lab; the
  same over 20 + 7 Mbit/s (spread-rounds-uneven, not among the default
  steps);
- MPTCP, one download over 20 Mbit/s @ 20 ms + 20 @ 60 ms (the round
  trips), against the sum and against a plain MPTCP client (mptcpize run
  curl through the same relay); over 20 @ 20 ms + 4 @ 150 ms against the
  best link alone;
- failover with one uplink blackholed (nftables drop): MPTCP's time to
  deliver the next 1 MB against the plain MPTCP client's; spread's time
  until the uplink takes no new connections;
- latency once connected and for a new connection (warm and cold) against
  a direct connection by the same uplink;
- the tunnel's CPU per Gbit/s through unshaped links against socat relaying
  the same bytes;
- mptcp-unshaped (not in the default steps): MPTCP over two unshaped links,
  ten 32 MiB downloads by curl through the tunnel, each figure, the median
  and the worst, beside curl under mptcpize straight to the relay; with
  --before PROGRAM another build in the same lab.
- corridex --tunnel-test over 20 + 20 Mbit/s: each uplink's download against
  curl through the relay by that uplink (from the relay's test target), its
  spread row against the better uplink alone, its MPTCP row, its time.
- "cpu-gib": CPU seconds per GiB over one unshaped link (curl fetching 1 GiB
  from nginx at the destination through the tunnel) and its throughput
  against curl straight to the relay as an HTTPS proxy; the CPU also over
  curl's own for the same GiB straight to the relay (it decrypts the same
  TLS), the figure that does not depend on the machine, each round's CPU
  and the user-space part;
- "idle-1000": pairs of 512 MiB downloads (TUNNEL_BENCH_IDLE_PAIRS, 5),
  each alone and then beside 1,000 idle connections open through the
  tunnel, curl straight to the relay alone and beside them in the same
  pair as the floor; each pair's ratios and their medians, the loop's CPU
  while they idle, a new connection's time beside them, and the tunnel's
  RSS before, with them and after they ended.
Both last steps run main's program too when TUNNEL_BENCH_BEFORE names it,
in the same lab. Traffic goes only to these namespaces."""
import json
import os
import shutil
import signal
import statistics
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests"))
import netns_lab  # noqa: E402
import tunnel_lab  # noqa: E402

program = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build-bench/main/corridex")
# --before PROGRAM: another build (an earlier commit's), measured in the same
# run by the steps that compare builds (mptcp-unshaped).
before_program = None
if "--before" in sys.argv:
    at = sys.argv.index("--before")
    before_program = os.path.abspath(sys.argv[at + 1])
    del sys.argv[at:at + 2]
if os.geteuid() != 0:
    sys.exit("tunnel_bench: needs root to make network namespaces")
if tunnel_lab.missing_tools() or not all(os.path.exists(f"/usr/bin/{t}") for t in ("mptcpize", "curl", "socat")):
    sys.exit(f"tunnel_bench: needs {tunnel_lab.missing_tools()} mptcpize curl socat (scripts/bench.sh installs them)")

DST = tunnel_lab.DESTINATION
HTTP_PORT = 9080
ECHO_PORT = 9001

# A timed download: through the tunnel's HTTP CONNECT port ("tunnel"),
# straight to the relay as an HTTPS proxy as a plain client does ("relay"),
# or from a local port that relays to the destination as it is ("plain");
# prints the bytes and, every 64 KiB, the monotonic time.
TIMED = r'''
import base64, json, socket, ssl, sys, time
mode, size = sys.argv[1], int(sys.argv[2])
if mode == "relay":
    ca, relay, port, user, password = sys.argv[3:8]
    raw = socket.create_connection((relay, int(port)))
    context = ssl.create_default_context(cafile=ca)
    s = context.wrap_socket(raw, server_hostname=relay)
    auth = base64.b64encode(f"{user}:{password}".encode()).decode()
    extra = f"Proxy-Authorization: Basic {auth}\r\n"
else:
    s = socket.create_connection(("127.0.0.1", int(sys.argv[3])))
    extra = ""
if mode != "plain":
    s.sendall(f"CONNECT DST:9000 HTTP/1.1\r\nHost: DST:9000\r\n{extra}\r\n".encode())
    head = b""
    while b"\r\n\r\n" not in head:
        head += s.recv(1)
    assert head.split()[1] == b"200", head
s.sendall((0).to_bytes(8, "big") + size.to_bytes(8, "big"))
got, need, marks, next_mark = 0, 32 + size, [], 0
start = time.monotonic()
while got < need:
    part = s.recv(1 << 20)
    if not part:
        break
    got += len(part)
    if got >= next_mark:
        marks.append((time.monotonic(), got))
        next_mark = got + 65536
print(json.dumps({"bytes": got - 32, "start": start, "end": time.monotonic(), "marks": marks}))
'''.replace("DST", DST)

ECHO = r'''
import socket, threading
s = socket.socket()
s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(("DST", 9001))
s.listen(64)
def serve(c):
    c.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    while True:
        data = c.recv(65536)
        if not data:
            break
        c.sendall(data)
while True:
    c, _ = s.accept()
    threading.Thread(target=serve, args=(c,), daemon=True).start()
'''.replace("DST", DST)

# Round trips of one byte, once connected; and the time to a usable
# connection: direct TCP, or a SOCKS CONNECT through the tunnel.
LATENCY = r'''
import base64, json, socket, ssl, statistics, struct, sys, time
mode, count = sys.argv[1], int(sys.argv[2])
def connect():
    t = time.perf_counter()
    if mode == "direct":
        s = socket.create_connection(("DST", 9001))
    elif mode == "relay":
        ca, relay, port, user, password = sys.argv[3:8]
        raw = socket.create_connection((relay, int(port)))
        raw.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        s = ssl.create_default_context(cafile=ca).wrap_socket(raw, server_hostname=relay)
        auth = base64.b64encode(f"{user}:{password}".encode()).decode()
        s.sendall(f"CONNECT DST:9001 HTTP/1.1\r\nProxy-Authorization: Basic {auth}\r\n\r\n".encode())
        head = b""
        while b"\r\n\r\n" not in head:
            head += s.recv(1)
        assert head.split()[1] == b"200", head
    else:
        s = socket.create_connection(("127.0.0.1", 1080))
        s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        s.sendall(b"\x05\x01\x00\x05\x01\x00\x01" + socket.inet_aton("DST") + struct.pack(">H", 9001))
        reply = b""
        while len(reply) < 12:
            reply += s.recv(12 - len(reply))
        assert reply[3] == 0, reply
    if mode != "relay":
        s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    s.sendall(b"x")
    s.recv(1)
    return s, (time.perf_counter() - t) * 1000
setup = []
for _ in range(count):
    s, ms = connect()
    setup.append(ms)
    s.close()
    time.sleep(0.3)
s, _ = connect()
trips = []
for _ in range(200):
    t = time.perf_counter()
    s.sendall(b"x")
    s.recv(1)
    trips.append((time.perf_counter() - t) * 1000)
print(json.dumps({"setup": statistics.median(setup), "trip": statistics.median(trips)}))
'''.replace("DST", DST)

figures = {}


def mbit(result):
    return result["bytes"] * 8 / (result["end"] - result["start"]) / 1e6


def in_client(code, *args, prefix=(), timeout=300):
    done = subprocess.run(["ip", "netns", "exec", LAB.client, *prefix, sys.executable, "-c", code, *args],
                          capture_output=True, text=True, timeout=timeout)
    if done.returncode != 0:
        raise RuntimeError(done.stderr[-2000:])
    return json.loads(done.stdout)


def through_tunnel(size, port=1080):
    return in_client(TIMED, "tunnel", str(size), str(port))


def through_relay(size):
    return in_client(TIMED, "relay", str(size), LAB.ca, tunnel_lab.RELAY, str(tunnel_lab.RELAY_PORT),
                     tunnel_lab.USER, tunnel_lab.PASSWORD, prefix=("mptcpize", "run"))


def start_tunnel(*options, mode="spread", uplinks=("up0", "up1")):
    process = LAB.tunnel(program, *options, mode=mode, uplinks=uplinks)
    time.sleep(1.5)  # its warm connections and first health probes
    return process


def stop(process):
    os.killpg(process.pid, signal.SIGTERM)
    out, _ = process.communicate(timeout=20)
    return [json.loads(line) for line in out.splitlines() if line.startswith("{")]


def endpoints(on):
    for n, address in ((1, "10.0.1.1"), (2, "10.0.2.1")):
        if on:
            netns_lab.run("ip", "-n", LAB.client, "mptcp", "endpoint", "add", address, "dev", f"up{n - 1}",
                          "subflow")
        else:
            netns_lab.run("ip", "-n", LAB.client, "mptcp", "endpoint", "flush", check=False)


def new_lab(links):
    """A lab whose uplinks are (Mbit/s, round trip in ms or None); the
    wirefilter delays each way by half the round trip."""
    global LAB
    LAB = tunnel_lab.TunnelLab(f"b{os.getpid()}")
    middles = [LAB.uplink(f"up{i}", mbit=rate, delay_ms=None if trip is None else trip // 2, metric=100 * i)
               for i, (rate, trip) in enumerate(links)]
    LAB.start_relay()
    return middles


def spread_throughput():
    new_lab([(20, None), (20, None)])
    try:
        size = 12_000_000
        singles = []
        for uplink in ("up0", "up1"):
            tunnel = start_tunnel(uplinks=(uplink,))
            singles.append(mbit(through_tunnel(size)))
            stop(tunnel)
        tunnel = start_tunnel()
        results = [None] * 8
        threads = [threading.Thread(target=lambda i=i: results.__setitem__(i, through_tunnel(size // 2)))
                   for i in range(8)]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
        stop(tunnel)
        start = min(r["start"] for r in results)
        end = max(r["end"] for r in results)
        aggregate = sum(r["bytes"] for r in results) * 8 / (end - start) / 1e6
        figures["spread"] = (aggregate, sum(singles), singles)
    finally:
        LAB.close()


ROUNDS = int(os.environ.get("TUNNEL_BENCH_ROUNDS", "8"))


class JsonLines:
    """The tunnel's JSON lines as they come, each with the time it came."""

    def __init__(self, process):
        self.lines = []
        self.thread = threading.Thread(target=self.read, args=(process,), daemon=True)
        self.thread.start()

    def read(self, process):
        for line in process.stdout:
            if line.startswith("{"):
                self.lines.append((time.monotonic(), json.loads(line)))

    def first_after(self, at):
        return next((line for seen, line in list(self.lines) if seen > at), None)


def spread_rounds_of(tunnel_program):
    """ROUNDS rounds back to back of 8 downloads of 8 MiB: each round's
    Mbit/s, the connections each uplink had once all were open, and the
    health probes' round trips the tunnel reported meanwhile."""
    global program
    mine, program = program, tunnel_program
    try:
        tunnel = start_tunnel()
    finally:
        program = mine
    lines = JsonLines(tunnel)
    rounds = []
    try:
        for _ in range(ROUNDS):
            results = [None] * 8
            threads = [threading.Thread(target=lambda i=i: results.__setitem__(i, through_tunnel(8 << 20)))
                       for i in range(8)]
            began = time.monotonic()
            for thread in threads:
                thread.start()
            time.sleep(2.2)  # every connection open, none yet done: a line after this says where each went
            for thread in threads:
                thread.join()
            line = lines.first_after(began + 2.2)
            split = [u["connections"] for u in line["uplinks"]] if line else []
            start = min(r["start"] for r in results)
            end = max(r["end"] for r in results)
            rounds.append((sum(r["bytes"] for r in results) * 8 / (end - start) / 1e6, split))
    finally:
        stop(tunnel)
    trips = {}
    for _, line in lines.lines:
        for uplink in line["uplinks"]:
            if uplink["healthMs"] is not None:
                seen = trips.setdefault(uplink["interface"], [])
                if not seen or seen[-1] != uplink["healthMs"]:
                    seen.append(uplink["healthMs"])
    return rounds, trips


def spread_rounds(links=((20, None), (20, None)), key="spread-rounds"):
    new_lab(list(links))
    try:
        singles = []
        for uplink in ("up0", "up1"):
            tunnel = start_tunnel(uplinks=(uplink,))
            singles.append(mbit(through_tunnel(12_000_000)))
            stop(tunnel)
        runs = []
        before = os.environ.get("TUNNEL_BENCH_BEFORE")
        for label, each in ((("before", os.path.abspath(before)),) if before else ()) + (("this", program),):
            runs.append((label, *spread_rounds_of(each)))
        figures[key] = (singles, runs)
    finally:
        LAB.close()


def mptcp_throughput(links, key):
    new_lab(links)
    try:
        size = 15_000_000
        tunnel = start_tunnel(uplinks=("up0",))
        best = mbit(through_tunnel(size))
        stop(tunnel)
        tunnel = start_tunnel(uplinks=("up1",))
        other = mbit(through_tunnel(size))
        stop(tunnel)
        tunnel = start_tunnel(mode="mptcp")
        ours = statistics.median(mbit(through_tunnel(size)) for _ in range(3))
        stop(tunnel)
        endpoints(True)
        try:
            plain = statistics.median(mbit(through_relay(size)) for _ in range(3))
            curl = subprocess.run(
                ["ip", "netns", "exec", LAB.client, "mptcpize", "run", "curl", "-s", "-o", "/dev/null",
                 "-w", "%{speed_download}", "-p", "-x", f"https://{tunnel_lab.RELAY}:{tunnel_lab.RELAY_PORT}",
                 "--proxy-cacert", LAB.ca, "--proxy-user", f"{tunnel_lab.USER}:{tunnel_lab.PASSWORD}",
                 f"http://{DST}:{HTTP_PORT}/payload"], capture_output=True, text=True, timeout=300)
            curl_mbit = float(curl.stdout or 0) * 8 / 1e6
        finally:
            endpoints(False)
        figures[key] = (ours, best, other, plain, curl_mbit)
    finally:
        LAB.close()


# The next 1 MB after a cut depends on what the kernel held ready at that
# moment, so it varies from run to run: a median of several.
FAILOVER_RUNS = 5


def failover():
    middles = new_lab([(20, 20), (20, 60)])
    try:
        size = 30_000_000

        def timed(run):
            """The time from the cut to 1 MB more, and the longest wait for
            bytes after it."""
            box = {}
            thread = threading.Thread(target=lambda: box.setdefault("r", run()))
            thread.start()
            time.sleep(3)
            cut = time.monotonic()
            LAB.blackhole(middles[0])
            thread.join(timeout=300)
            LAB.blackhole(middles[0], on=False)
            result = box["r"]
            at_cut = max((b for t, b in result["marks"] if t <= cut), default=0)
            after = next((t for t, b in result["marks"] if b >= at_cut + 1_000_000), result["end"])
            times = [cut] + [t for t, b in result["marks"] if t > cut]
            stall = max(b - a for a, b in zip(times, times[1:])) if len(times) > 1 else 0
            return after - cut, stall, result["bytes"] == size

        ours, plain = [], []
        for _ in range(FAILOVER_RUNS):
            tunnel = start_tunnel(mode="mptcp")
            ours.append(timed(lambda: through_tunnel(size)))
            stop(tunnel)
            time.sleep(2)
            endpoints(True)
            try:
                plain.append(timed(lambda: through_relay(size)))
            finally:
                endpoints(False)
            time.sleep(2)
        figures["failover"] = (ours, plain)
    finally:
        LAB.close()


def spread_failover():
    middles = new_lab([(20, None), (20, None)])
    try:
        tunnel = start_tunnel()
        reader_lines = []

        def read():
            for line in tunnel.stdout:
                if line.startswith("{"):
                    reader_lines.append((time.monotonic(), json.loads(line)))

        thread = threading.Thread(target=read, daemon=True)
        thread.start()
        times = []
        for _ in range(5):
            time.sleep(2.7)  # falls at a different point of the probe interval each time
            cut = time.monotonic()
            LAB.blackhole(middles[1])
            out = None
            while out is None and time.monotonic() - cut < 15:
                for at, line in list(reader_lines):
                    if at > cut and any(e["event"] == "uplink out" for e in line["events"]):
                        out = at - cut
                time.sleep(0.02)
            times.append(out)
            LAB.blackhole(middles[1], on=False)
            back = time.monotonic()
            while time.monotonic() - back < 15 and not any(
                    at > back and any(e["event"] == "uplink back" for e in line["events"])
                    for at, line in list(reader_lines)):
                time.sleep(0.05)
        os.killpg(tunnel.pid, signal.SIGTERM)
        tunnel.wait(timeout=20)
        figures["spread-failover"] = times
    finally:
        LAB.close()


def latency(trip):
    new_lab([(100, trip)])
    try:
        LAB.ip(LAB.server, "link", "set", "lo", "up")
        netns_lab.run("ip", "netns", "exec", LAB.server, "sysctl", "-qw", "net.ipv4.ip_forward=1")
        LAB.ip(LAB.client, "route", "add", "10.98.0.0/30", "via", "10.0.1.2", "dev", "up0")
        echo = subprocess.Popen(["ip", "netns", "exec", LAB.destination, sys.executable, "-c", ECHO])
        LAB.background.append(echo)
        time.sleep(0.5)
        direct = in_client(LATENCY, "direct", "10")
        relayed = in_client(LATENCY, "relay", "10", LAB.ca, tunnel_lab.RELAY, str(tunnel_lab.RELAY_PORT),
                            tunnel_lab.USER, tunnel_lab.PASSWORD)
        tunnel = start_tunnel(uplinks=("up0",))
        warm = in_client(LATENCY, "tunnel", "10")
        stop(tunnel)
        tunnel = start_tunnel("--warm", "0", uplinks=("up0",))
        cold = in_client(LATENCY, "tunnel", "10")
        stop(tunnel)
        figures["latency" if trip else "latency-bare"] = (direct, warm, cold, relayed)
    finally:
        LAB.close()


def cpu_seconds(pid, user_only=False):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + (0 if user_only else int(fields[12]))) / os.sysconf("SC_CLK_TCK")


def cpu_per_gbit():
    new_lab([(None, None)])
    try:
        netns_lab.run("ip", "netns", "exec", LAB.server, "sysctl", "-qw", "net.ipv4.ip_forward=1")
        LAB.ip(LAB.client, "route", "add", "10.98.0.0/30", "via", "10.0.1.2", "dev", "up0")
        size = 2_000_000_000
        tunnel = start_tunnel(uplinks=("up0",))
        before = cpu_seconds(tunnel.pid)  # ip netns exec has become the program
        ours = through_tunnel(size)
        ours_cpu = cpu_seconds(tunnel.pid) - before
        stop(tunnel)
        socat = subprocess.Popen(["ip", "netns", "exec", LAB.client, "socat",
                                  "TCP-LISTEN:1090,bind=127.0.0.1,reuseaddr", f"TCP:{DST}:9000"],
                                 start_new_session=True)
        time.sleep(0.5)
        before = cpu_seconds(socat.pid)
        plain = in_client(TIMED, "plain", str(size), "1090")
        socat_cpu = cpu_seconds(socat.pid) - before
        LAB.stop_group(socat)
        figures["cpu"] = (ours_cpu / (ours["bytes"] * 8 / 1e9), mbit(ours),
                          socat_cpu / (plain["bytes"] * 8 / 1e9), mbit(plain))
    finally:
        LAB.close()


# MPTCP over unshaped links: ten downloads of 32 MiB in a row through one
# tunnel, each from the destination's HTTP server by curl through the
# tunnel's HTTP CONNECT port; the floor is curl under mptcpize straight to the
# relay (the same file, the same endpoints as the tunnel adds). A crawl shows
# as a download far below the median.
UNSHAPED_RUNS = int(os.environ.get("UNSHAPED_RUNS", "10"))
UNSHAPED_SIZE = 32 << 20


def curl_mbit(*proxy):
    done = subprocess.run(
        ["ip", "netns", "exec", LAB.client, *proxy[0], "curl", "-s", "-o", "/dev/null", "--max-time", "120",
         "-w", "%{speed_download} %{size_download}", "-p", *proxy[1:], f"http://{DST}:{HTTP_PORT}/payload32"],
        capture_output=True, text=True, timeout=300)
    speed, size = (done.stdout.split() + ["0", "0"])[:2]
    if int(float(size)) != UNSHAPED_SIZE:
        print(f"curl: {done.returncode} {done.stdout!r} {done.stderr[-300:]!r}", file=sys.stderr)
        return 0.0  # cut off by --max-time: counted as nothing
    return float(speed) * 8 / 1e6


def mptcp_unshaped():
    new_lab([(None, None), (None, None)])
    try:
        with open(os.path.join(LAB.work, "www", "payload32"), "wb") as f:
            f.write(os.urandom(UNSHAPED_SIZE))
        deadline = time.monotonic() + 10  # the HTTP server's start
        while time.monotonic() < deadline and not netns_lab.run(
                "ip", "netns", "exec", LAB.destination, "ss", "-Hltn", f"sport = :{HTTP_PORT}").stdout.strip():
            time.sleep(0.05)
        relay = ("-x", f"https://{tunnel_lab.RELAY}:{tunnel_lab.RELAY_PORT}", "--proxy-cacert", LAB.ca,
                 "--proxy-user", f"{tunnel_lab.USER}:{tunnel_lab.PASSWORD}")
        rows = {}
        endpoints(True)
        try:
            rows["curl under mptcpize, straight to the relay (floor)"] = [
                curl_mbit(("mptcpize", "run"), *relay) for _ in range(UNSHAPED_RUNS)]
        finally:
            endpoints(False)
        builds = [("this build", program)] + ([("before", before_program)] if before_program else [])
        for label, which in builds:
            tunnel = LAB.tunnel(which, mode="mptcp")
            time.sleep(1.5)
            rows[f"the tunnel, {label}"] = [curl_mbit((), "-x", "http://127.0.0.1:1080")
                                            for _ in range(UNSHAPED_RUNS)]
            stop(tunnel)
        figures["mptcp-unshaped"] = rows
    finally:
        LAB.close()


def curl_by(uplink, size):
    """curl through the relay by one uplink, from the relay's test target:
    bytes per second."""
    done = subprocess.run(
        ["ip", "netns", "exec", LAB.client, "curl", "-s", "-o", "/dev/null", "-w", "%{speed_download}",
         "--interface", uplink, "-p", "-x", f"https://{tunnel_lab.RELAY}:{tunnel_lab.RELAY_PORT}",
         "--proxy-cacert", LAB.ca, "--proxy-user", f"{tunnel_lab.USER}:{tunnel_lab.PASSWORD}",
         "-r", f"0-{size - 1}", "http://127.0.0.1:3139/corridex-test"],
        capture_output=True, text=True, timeout=120)
    return float(done.stdout or 0)


def tunnel_test():
    new_lab([(20, None), (20, None)])
    try:
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline and not netns_lab.run(
                "ip", "netns", "exec", LAB.server, "ss", "-Hltn", "sport = :3139").stdout.strip():
            time.sleep(0.1)
        curl = {uplink: curl_by(uplink, 12_000_000) for uplink in ("up0", "up1")}
        started = time.monotonic()
        done = subprocess.run(
            ["ip", "netns", "exec", LAB.client, program, "--tunnel-test", "--json", "--relay",
             f"{tunnel_lab.RELAY}:{tunnel_lab.RELAY_PORT}", "--relay-ca", LAB.ca, "--relay-user", tunnel_lab.USER,
             "--relay-password-file", LAB.password_file, "--uplink", "up0", "--uplink", "up1"],
            capture_output=True, text=True, timeout=120)
        took = time.monotonic() - started
        figures["tunnel-test"] = (json.loads(done.stdout), curl, took)
    finally:
        LAB.close()


# A static file for curl, served with sendfile by nginx at the destination:
# the floor's server is then never the slow part.
NGINX_PORT = 9081
GIB = 1 << 30


def start_nginx():
    if shutil.which("nginx") is None:
        sys.exit("tunnel_bench: cpu-gib and idle-1000 need nginx (scripts/bench.sh installs nginx-light)")
    folder = os.path.join(LAB.work, "static")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "gib"), "wb") as f:
        f.truncate(GIB)
    conf = os.path.join(LAB.work, "nginx.conf")
    with open(conf, "w") as f:
        f.write(f"""daemon off; user root; worker_processes 1; pid {LAB.work}/nginx.pid;
error_log {LAB.work}/nginx.log;
events {{ worker_connections 64; }}
http {{ access_log off; sendfile on; tcp_nopush on;
  client_body_temp_path {LAB.work}/nb; proxy_temp_path {LAB.work}/np; fastcgi_temp_path {LAB.work}/nf;
  uwsgi_temp_path {LAB.work}/nu; scgi_temp_path {LAB.work}/ns;
  server {{ listen {DST}:{NGINX_PORT}; root {folder}; }} }}
""")
    LAB.background.append(subprocess.Popen(["ip", "netns", "exec", LAB.destination, "nginx", "-c", conf],
                                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                           start_new_session=True))
    time.sleep(0.5)


def curl_gib(*proxy, length=GIB):
    """curl fetching the GiB (or its first length bytes) by a proxy; (Mbit/s,
    curl's own CPU seconds)."""
    before = os.times()
    part = ["-r", f"0-{length - 1}"] if length != GIB else []
    done = subprocess.run(["ip", "netns", "exec", LAB.client, "curl", "-s", "-o", "/dev/null", "-w",
                           "%{size_download} %{speed_download}", "-p", *part, *proxy,
                           f"http://{DST}:{NGINX_PORT}/gib"], capture_output=True, text=True, timeout=300)
    after = os.times()
    size, speed = done.stdout.split()
    if int(size) != length:
        raise RuntimeError(f"curl fetched {size} bytes: {done.stderr[-500:]}")
    return float(speed) * 8 / 1e6, (after.children_user - before.children_user) + (
        after.children_system - before.children_system)


def via_relay(length=GIB):
    return curl_gib("-x", f"https://{tunnel_lab.RELAY}:{tunnel_lab.RELAY_PORT}", "--proxy-cacert", LAB.ca,
                    "--proxy-user", f"{tunnel_lab.USER}:{tunnel_lab.PASSWORD}", length=length)


def rss_mb(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024
    return 0.0


# Opens N connections through the tunnel's HTTP CONNECT port to the
# destination's checker (which waits for its 8-byte head: idle) and says
# "open"; told "times" on stdin, times 20 new connections beside them; told
# "reset", resets them all (so that the tunnel ends them at once rather
# than after a client's end has been quiet) and says "reset"; told "open",
# opens N again; told "close", closes them and says "closed".
IDLE = r"""
import json, resource, socket, statistics, struct, sys, time
resource.setrlimit(resource.RLIMIT_NOFILE, (8192, 8192))
def connect():
    s = socket.create_connection(("127.0.0.1", 1080))
    s.sendall(b"CONNECT DST:9000 HTTP/1.1\r\nHost: DST:9000\r\n\r\n")
    head = b""
    while b"\r\n\r\n" not in head:
        part = s.recv(1)
        if not part:
            raise RuntimeError("closed before the answer")
        head += part
    assert head.split()[1] == b"200", head
    return s
held = [connect() for _ in range(int(sys.argv[1]))]
print("open", flush=True)
for line in sys.stdin:
    if line.strip() == "times":
        setup = []
        for _ in range(20):
            t = time.perf_counter()
            connect().close()
            setup.append((time.perf_counter() - t) * 1000)
            time.sleep(0.05)
        print(json.dumps(statistics.median(setup)), flush=True)
    elif line.strip() == "reset":
        for s in held:
            s.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            s.close()
        held = []
        print("reset", flush=True)
    elif line.strip() == "open":
        held = [connect() for _ in range(int(sys.argv[1]))]
        print("open", flush=True)
    else:
        break
for s in held:
    s.close()
print("closed", flush=True)
""".replace("DST", DST)


def unshaped_lab():
    """One unshaped uplink, the relay taking some thousands of connections
    from the client, nginx at the destination."""
    global LAB
    LAB = tunnel_lab.TunnelLab(f"b{os.getpid()}")
    LAB.uplink("up0", metric=0)
    LAB.start_relay(extra=("--max-connections", "4096"))
    start_nginx()


def programs():
    """The program measured, after main's (TUNNEL_BENCH_BEFORE) and any
    others named in TUNNEL_BENCH_OTHERS as NAME=PATH, separated by spaces."""
    before = os.environ.get("TUNNEL_BENCH_BEFORE")
    others = [tuple(each.split("=", 1)) for each in os.environ.get("TUNNEL_BENCH_OTHERS", "").split()]
    return ([("before", before)] if before else []) + [(n, os.path.abspath(p)) for n, p in others] + [
        ("ours", program)]


def via_port(port, length=GIB):
    return curl_gib("-x", f"http://127.0.0.1:{port}", length=length)


# Rounds of the GiB: each round fetches it straight and through each program
# in turn, all running at once on ports of their own, so that the shared
# machine's load falls on each alike; medians of the rounds.
CPU_ROUNDS = 5


def cpu_gib():
    unshaped_lab()
    try:
        running = [(name, LAB.tunnel(path, uplinks=("up0",), listen_port=1080 + i))
                   for i, (name, path) in enumerate(programs())]
        time.sleep(1.5)
        runs = {name: [] for name, _ in running}
        straight = []
        for _ in range(CPU_ROUNDS):
            straight.append(via_relay())
            for i, (name, tunnel) in enumerate(running):
                cpu, user = cpu_seconds(tunnel.pid), cpu_seconds(tunnel.pid, user_only=True)
                rate, _ = via_port(1080 + i)
                runs[name].append((rate, cpu_seconds(tunnel.pid) - cpu,
                                   cpu_seconds(tunnel.pid, user_only=True) - user))
        for _, tunnel in running:
            stop(tunnel)
        floor = statistics.median(r[0] for r in straight)
        curl_cpu = statistics.median(r[1] for r in straight)
        figures["cpu-gib"] = {name: (statistics.median(r[0] for r in each), statistics.median(r[1] for r in each),
                                     floor, curl_cpu, statistics.median(r[2] for r in each),
                                     [round(r[1], 2) for r in each]) for name, each in runs.items()}
    finally:
        LAB.close()


IDLE_PAIRS = int(os.environ.get("TUNNEL_BENCH_IDLE_PAIRS", "5"))
IDLE_LENGTH = 512 << 20


def cpu_ns(pid):
    """The process's CPU so far, every thread's, in nanoseconds (schedstat:
    /proc's ticks are 10 ms, too coarse for an idle loop)."""
    total = 0
    for task in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{task}/schedstat") as f:
                total += int(f.read().split()[0])
        except FileNotFoundError:
            pass  # a thread that just ended
    return total


class Lines:
    """The tunnel's --json lines, read as they come (a pipe left unread
    would stop its writer in a long step)."""

    def __init__(self, process):
        self.process, self.last = process, {}
        self.thread = threading.Thread(target=self.read, daemon=True)
        self.thread.start()

    def read(self):
        for line in self.process.stdout:
            if line.startswith("{"):
                each = json.loads(line)
                if "totals" in each:
                    self.last = each

    def open_connections(self):
        return self.last.get("totals", {}).get("connections", -1)

    def wait_for(self, connections, timeout=30):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if self.open_connections() == connections:
                return
            time.sleep(0.1)
        raise RuntimeError(f"the tunnel holds {self.open_connections()} connections, not {connections}")

    def stop(self):
        os.killpg(self.process.pid, signal.SIGTERM)
        self.process.wait(timeout=20)
        self.thread.join(timeout=5)


def idle_1000():
    """Alone and beside alternate, pair after pair, each with curl straight
    to the relay alone and beside the same 1,000 (which the relay carries
    too) as its floor: a shared machine's noise falls on both halves of a
    pair alike."""
    unshaped_lab()
    try:
        rows = {}
        for name, path in programs():
            tunnel = LAB.tunnel(path, "--max-connections", "2048", uplinks=("up0",))
            lines = Lines(tunnel)
            time.sleep(1.5)
            at_start = rss_mb(tunnel.pid)
            pairs, cpu_beside = [], []
            holder = None
            for pair in range(IDLE_PAIRS):
                lines.wait_for(0)
                # Unmeasured: the first download after a pause ran slower
                # by both ways (idle cores), whichever came first.
                via_port(1080, 64 << 20)
                straight_alone = via_relay(IDLE_LENGTH)[0]
                alone = via_port(1080, IDLE_LENGTH)[0]
                if holder is None:
                    holder = subprocess.Popen(["ip", "netns", "exec", LAB.client, sys.executable, "-c", IDLE,
                                               "1000"], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
                else:
                    holder.stdin.write("open\n")
                    holder.stdin.flush()
                if holder.stdout.readline().strip() != "open":
                    raise RuntimeError("the idle connections did not open")
                # Past the 2 s a connection counts as carrying after its
                # answer: idle from then on.
                time.sleep(3)
                if pair == 0:
                    cpu = cpu_ns(tunnel.pid)
                    time.sleep(5)
                    idle_cpu_ms = (cpu_ns(tunnel.pid) - cpu) / 5 / 1e6
                    holder.stdin.write("times\n")
                    holder.stdin.flush()
                    setup_ms = json.loads(holder.stdout.readline())
                cpu = cpu_ns(tunnel.pid)
                beside = via_port(1080, IDLE_LENGTH)[0]
                cpu_beside.append((cpu_ns(tunnel.pid) - cpu) / 1e9 * GIB / IDLE_LENGTH)
                straight_beside = via_relay(IDLE_LENGTH)[0]
                pairs.append((alone, beside, straight_alone, straight_beside))
                if pair == 0:
                    with_them = rss_mb(tunnel.pid)
                if pair + 1 < IDLE_PAIRS:
                    holder.stdin.write("reset\n")
                    holder.stdin.flush()
                    holder.stdout.readline()
            holder.stdin.write("close\n")
            holder.stdin.flush()
            holder.stdout.readline()
            holder.wait(timeout=30)
            # A client's end is kept from the relay until 10 s of its silence
            # (halfClosedQuiet): the connections are gone after that, and
            # the memory given back half a second later.
            lines.wait_for(0)
            time.sleep(1)
            after = rss_mb(tunnel.pid)
            lines.stop()
            rows[name] = (pairs, statistics.median(cpu_beside), idle_cpu_ms, setup_ms, at_start, with_them,
                          after)
        figures["idle-1000"] = rows
    finally:
        LAB.close()


def cubic(step):
    """The step with CUBIC rather than BBR on the relay."""
    tunnel_lab.RELAY_CONGESTION = "cubic"
    try:
        step()
    finally:
        tunnel_lab.RELAY_CONGESTION = "bbr"


LAB = None
# Squid's payload for curl: the destination also serves one file over HTTP.
_original_init = tunnel_lab.TunnelLab.__init__


def _with_http(self, tag):
    _original_init(self, tag)
    folder = os.path.join(self.work, "www")
    os.makedirs(folder)
    with open(os.path.join(folder, "payload"), "wb") as f:
        f.write(os.urandom(15_000_000))
    self.background.append(subprocess.Popen(
        ["ip", "netns", "exec", self.destination, sys.executable, "-m", "http.server", str(HTTP_PORT),
         "--bind", DST, "--directory", folder], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))


tunnel_lab.TunnelLab.__init__ = _with_http

steps = sys.argv[2:] or ["spread", "spread-rounds", "mptcp", "uneven", "uneven-cubic", "failover", "spread-failover",
                         "latency", "latency-bare", "cpu"]
for step in steps:
    {"spread": spread_throughput, "spread-rounds": spread_rounds,
     "mptcp": lambda: mptcp_throughput([(20, 20), (20, 60)], "mptcp"),
     "uneven": lambda: mptcp_throughput([(20, 20), (4, 150)], "uneven"),
     "uneven-cubic": lambda: cubic(lambda: mptcp_throughput([(20, 20), (4, 150)], "uneven-cubic")),
     "failover": failover, "spread-failover": spread_failover, "latency": lambda: latency(20),
     "latency-bare": lambda: latency(None),
     "spread-rounds-uneven": lambda: spread_rounds(((20, None), (7, None)), "spread-rounds-uneven"),
     "cpu": cpu_per_gbit, "mptcp-unshaped": mptcp_unshaped, "tunnel-test": tunnel_test, "cpu-gib": cpu_gib,
     "idle-1000": idle_1000}[step]()

if "spread" in figures:
    aggregate, floor, singles = figures["spread"]
    print(f"spread, 8 parallel over 20 + 20 Mbit/s: {aggregate:.1f} Mbit/s; floor (each link alone) "
          f"{singles[0]:.1f} + {singles[1]:.1f} = {floor:.1f}; ratio {aggregate / floor:.3f} (goal >= 0.9)")
for key, label in (("spread-rounds", "20 + 20"), ("spread-rounds-uneven", "20 + 7")):
    if key not in figures:
        continue
    singles, runs = figures[key]
    floor = sum(singles)
    print(f"spread, {ROUNDS} rounds back to back of 8 x 8 MiB over {label} Mbit/s; floor (each link alone) "
          f"{singles[0]:.1f} + {singles[1]:.1f} = {floor:.1f} Mbit/s (goal: every round >= 0.8, median >= 0.9)")
    for who, rounds, trips in runs:
        ratios = [rate / floor for rate, _ in rounds]
        print(f"  {who}: " + ", ".join(f"{rate:.1f} ({rate / floor:.2f}; up0 {split[0] if split else '?'}/8)"
                                         for rate, split in rounds)
              + f"; worst {min(ratios):.2f}, median {statistics.median(ratios):.2f}")
        for interface, seen in sorted(trips.items()):
            print(f"    {interface}'s probes (ms, each change): {seen}")
for key, label in (("mptcp", "20 @ 20 ms + 20 @ 60 ms"), ("uneven", "20 @ 20 ms + 4 @ 150 ms"),
                   ("uneven-cubic", "20 @ 20 ms + 4 @ 150 ms, CUBIC on the relay")):
    if key in figures:
        ours, best, other, plain, curl = figures[key]
        print(f"mptcp, one download over {label}: {ours:.1f} Mbit/s; links alone {best:.1f} and {other:.1f} "
              f"(sum {best + other:.1f}, ratio {ours / (best + other):.3f}); plain MPTCP client through the "
              f"relay {plain:.1f} (ratio {ours / plain:.3f}); mptcpize run curl {curl:.1f} "
              f"(ratio {ours / curl if curl else 0:.3f}); best link alone ratio {ours / best:.3f}")
if "failover" in figures:
    ours, plain = figures["failover"]

    def median(runs, i):
        return statistics.median(run[i] for run in runs)

    print(f"failover, mptcp, first uplink blackholed (medians of {FAILOVER_RUNS}): "
          f"next 1 MB in {median(ours, 0):.2f} s, "
          f"longest wait {median(ours, 1):.2f} s, all bytes {all(r[2] for r in ours)}; plain MPTCP client "
          f"{median(plain, 0):.2f} s, longest wait {median(plain, 1):.2f} s, all bytes {all(r[2] for r in plain)}; "
          f"ratio {median(ours, 0) / median(plain, 0):.3f} (goal <= 1.1); each run: "
          f"{[round(r[0], 2) for r in ours]} against {[round(r[0], 2) for r in plain]}")
if "spread-failover" in figures:
    times = figures["spread-failover"]
    print(f"failover, spread: uplink out after {', '.join(f'{t:.1f}' if t else 'never' for t in times)} s "
          f"(goal <= 5 s, the health interval, plus up to 1 s for the report line)")
for key, link in (("latency", "one link with a 20 ms round trip"), ("latency-bare", "one link without delay")):
    if key not in figures:
        continue
    direct, warm, cold, relayed = figures[key]
    print(f"latency over {link}: round trip once connected {warm['trip']:.2f} ms through the tunnel, "
          f"{direct['trip']:.2f} ms direct (+{warm['trip'] - direct['trip']:.2f} ms, goal <= 0.5), "
          f"{relayed['trip']:.2f} ms by a client of the relay itself (the tunnel's own share "
          f"+{warm['trip'] - relayed['trip']:.2f} ms)")
    print(f"  new connection to a first echoed byte: {warm['setup']:.1f} ms warm, {cold['setup']:.1f} ms cold, "
          f"{direct['setup']:.1f} ms direct (warm +{warm['setup'] - direct['setup']:.1f} ms, goal <= one round "
          f"trip to the relay, {direct['trip']:.1f} ms; cold +{cold['setup'] - direct['setup']:.1f} ms); a "
          f"client of the relay itself {relayed['setup']:.1f} ms")
if "mptcp-unshaped" in figures:
    print(f"mptcp over two unshaped links, {UNSHAPED_RUNS} downloads of 32 MiB each (Mbit/s; goal: none below "
          f"half the median):")
    for label, speeds in figures["mptcp-unshaped"].items():
        middle = statistics.median(speeds)
        print(f"  {label}: median {middle:.0f}, worst {min(speeds):.0f}, worst/median "
              f"{min(speeds) / middle if middle else 0:.2f}; each: {', '.join(f'{v:.0f}' for v in speeds)}")
if "cpu" in figures:
    ours, ours_rate, socat, socat_rate = figures["cpu"]
    print(f"CPU per Gbit/s: tunnel {ours:.3f} s at {ours_rate:.0f} Mbit/s; socat {socat:.3f} s at "
          f"{socat_rate:.0f} Mbit/s; ratio {ours / socat:.2f} (goal <= 2)")
if "tunnel-test" in figures:
    answer, curl, took = figures["tunnel-test"]
    rows = {u["interface"]: u for u in answer["uplinks"]}
    for uplink, theirs in curl.items():
        ours = rows[uplink]["downloadBytesPerSecond"] or 0
        print(f"tunnel test, download by {uplink}: {ours / 1e6:.2f} MB/s; curl through the relay by it "
              f"{theirs / 1e6:.2f} MB/s; ratio {ours / theirs if theirs else 0:.3f} (goal within 0.85-1.15); "
              f"upload {(rows[uplink]['uploadBytesPerSecond'] or 0) / 1e6:.2f} MB/s, round trip "
              f"{rows[uplink]['roundTripMs']} ms, MPTCP {rows[uplink]['mptcp']}")
    best = max(u["downloadBytesPerSecond"] or 0 for u in answer["uplinks"])
    spread = answer["spread"]["downloadBytesPerSecond"] or 0
    print(f"tunnel test, spread with {answer['spread']['connections']} connections: {spread / 1e6:.2f} MB/s; "
          f"the better uplink alone {best / 1e6:.2f}; ratio {spread / best if best else 0:.3f} (goal >= 1.8)")
    mptcp = answer["mptcp"] or {}
    print(f"tunnel test, one MPTCP connection: {(mptcp.get('downloadBytesPerSecond') or 0) / 1e6:.2f} MB/s; "
          f"took {took:.1f} s (goal <= 30)")
    for sentence in answer["advice"]:
        print(f"  {sentence}")
for name, (rate, cpu, straight, curl_cpu, user, each) in figures.get("cpu-gib", {}).items():
    print(f"cpu-gib ({name}, medians of {CPU_ROUNDS}): 1 GiB unshaped through the tunnel {rate:.0f} Mbit/s, "
          f"{cpu:.2f} CPU s per GiB (each round {each}; {user:.2f} of it in user space) "
          f"(goal <= 1.4); curl straight to the relay {straight:.0f} Mbit/s (ratio {rate / straight:.3f}, goal "
          f">= 0.95), curl's own CPU {curl_cpu:.2f} s; the tunnel's CPU over curl's {cpu / curl_cpu:.2f} "
          f"(goal <= 1.06, the 1.4 s against curl's 1.32 where that goal was set)")
for name, (pairs, cpu, idle_ms, setup_ms, at_start, with_them, after) in figures.get("idle-1000", {}).items():
    for i, (alone, beside, straight_alone, straight_beside) in enumerate(pairs):
        print(f"idle-1000 ({name}) pair {i + 1}: 512 MiB {alone:.0f} Mbit/s alone, {beside:.0f} beside 1,000 idle "
              f"(ratio {beside / alone:.3f}); curl straight to the relay {straight_alone:.0f} alone, "
              f"{straight_beside:.0f} beside them (ratio {straight_beside / straight_alone:.3f})")
    ratio = statistics.median(b / a for a, b, _, _ in pairs)
    floor = statistics.median(sb / sa for _, _, sa, sb in pairs)
    print(f"idle-1000 ({name}, medians of {len(pairs)} pairs): ratio beside/alone {ratio:.3f} (goal >= 0.9; "
          f"worst {min(b / a for a, b, _, _ in pairs):.3f}), curl straight to the relay's {floor:.3f}; "
          f"{statistics.median(a for a, _, _, _ in pairs):.0f} Mbit/s alone, "
          f"{statistics.median(b for _, b, _, _ in pairs):.0f} beside, at {cpu:.2f} CPU s per GiB beside; idle the "
          f"loop spends {idle_ms:.2f} ms of CPU a second; a new connection beside them {setup_ms:.1f} ms; RSS "
          f"{at_start:.1f} MB at the start, {with_them:.1f} with them, {after:.1f} after they ended")
