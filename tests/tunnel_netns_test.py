#!/usr/bin/env python3
"""`corridex --tunnel` in namespaces it makes and removes (tests/tunnel_lab.py;
needs root, skips otherwise): a client with two uplinks, squid as the relay
(scripts/relay.sh) and a destination behind it. Bytes through SOCKS 5 and
HTTP CONNECT arrive whole both ways; a wrong password, a wrong CA and a
closed relay each give the client its protocol's error and one event, and
with no client the relay's state within 5 s, and nothing reaches the
destination; a listen address off loopback is refused;
spread mode uses both uplinks and leaves a dead one; MPTCP mode has two
subflows on one connection, loses nothing when an uplink is blackholed,
removes its endpoints on exit (SIGTERM or SIGHUP) and those of a run that
was killed at its next start; a client's half-close loses no byte of what
the destination still sends. Every JSON line it writes matches the
schema given after the case. Traffic goes only to these namespaces."""
import json
import os
import signal
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import netns_lab  # noqa: E402
import tunnel_lab  # noqa: E402
from root_checks import check, finish, require_root, skip  # noqa: E402

program = sys.argv[1]
case = sys.argv[2] if len(sys.argv) > 2 else "spread"
schema_path = sys.argv[3] if len(sys.argv) > 3 else None
require_root("the tunnel's network namespaces")
if tunnel_lab.missing_tools():
    skip(f"missing {tunnel_lab.missing_tools()} (scripts/setup.sh and scripts/test.sh install them)")


def client(lab, protocol, upload=200_000, download=2_000_000, host=tunnel_lab.DESTINATION, port=1080):
    done = lab.in_client(tunnel_lab.CLIENT, protocol, str(port), host,
                         str(tunnel_lab.DESTINATION_PORT), str(upload), str(download))
    try:
        return json.loads(done.stdout)
    except ValueError:
        return {"error": done.stderr[-400:]}


validator = None
if schema_path:
    import jsonschema
    with open(schema_path, encoding="utf-8") as f:
        validator = jsonschema.Draft202012Validator(json.load(f))
invalid = []  # the lines that do not match the schema, and why


def parsed(text):
    line = json.loads(text)
    errors = [e.message for e in validator.iter_errors(line)] if validator else []
    if errors:
        invalid.append((text.strip()[:300], errors))
    return line


def stop(process):
    os.killpg(process.pid, signal.SIGTERM)
    out, err = process.communicate(timeout=20)
    lines = [parsed(line) for line in out.splitlines() if line.startswith("{")]
    return process.returncode, lines, err


def events(lines):
    return [event for line in lines for event in line["events"]]


def kinds(lines):
    return [event["event"] for event in events(lines)]


# Opens two connections through the tunnel's SOCKS port, prints "held", and
# once one of them is ended by the tunnel prints how many were.
HOLD = r'''
import select, socket, struct, sys
held = []
for _ in range(2):
    s = socket.create_connection(("127.0.0.1", 1080))
    s.sendall(b"\x05\x01\x00")
    s.recv(2)
    s.sendall(b"\x05\x01\x00\x01" + socket.inet_aton(sys.argv[1]) + struct.pack(">H", int(sys.argv[2])))
    assert s.recv(10)[1] == 0
    held.append(s)
print("held", flush=True)
ready, _, _ = select.select(held, [], [], 30)
ended = [s for s in ready if s.recv(1) == b""]
print(len(ended))
'''


class Reader(threading.Thread):
    """Reads the tunnel's JSON lines while it runs."""

    def __init__(self, process):
        super().__init__(daemon=True)
        self.process, self.lines, self.arrivals = process, [], []
        self.start()

    def run(self):
        for line in self.process.stdout:
            if line.startswith("{"):
                self.lines.append(parsed(line))
                self.arrivals.append(time.monotonic())

    def last(self):
        return self.lines[-1] if self.lines else None

    def wait_for(self, test, seconds):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            if any(test(line) for line in self.lines):
                return True
            time.sleep(0.1)
        return False

    def fresh(self):
        """A line that holds everything done before this call: one read
        over 1.3 s later (the loop's figures are at most a quarter of a
        second old, and a line comes each second)."""
        since = time.monotonic()
        while True:
            if self.arrivals and self.arrivals[-1] >= since + 1.3:
                return self.lines[-1]
            if self.process.poll() is not None:
                return self.lines[-1]
            time.sleep(0.05)

    def stop(self):
        os.killpg(self.process.pid, signal.SIGTERM)
        self.process.wait(timeout=20)
        self.join(timeout=5)
        return self.process.returncode


def spread_case(lab):
    lab.uplink("up0")
    up1 = lab.uplink("up1", metric=100)
    lab.start_relay()

    # Refused before anything is started.
    refused = subprocess.run(["ip", "netns", "exec", lab.client, program, "--tunnel", "--relay",
                              f"{tunnel_lab.RELAY}:{tunnel_lab.RELAY_PORT}", "--relay-ca", lab.ca,
                              "--relay-user", tunnel_lab.USER, "--listen", "10.0.1.1:1080"],
                             capture_output=True, text=True)
    check(refused.returncode == 2 and "not a loopback address" in refused.stderr,
          f"a listen address off loopback is refused: {refused.stderr.strip()}")
    open_file = os.path.join(lab.work, "open-password")
    with open(open_file, "w") as f:
        f.write("x\n")
    os.chmod(open_file, 0o644)
    refused = subprocess.run([program, "--tunnel", "--relay", "192.0.2.1:3129", "--relay-ca", lab.ca,
                              "--relay-user", "u", "--relay-password-file", open_file],
                             capture_output=True, text=True)
    check(refused.returncode == 2 and "chmod 600" in refused.stderr,
          f"a password file others can read is refused: {refused.stderr.strip()}")

    tunnel = lab.tunnel(program)
    reader = Reader(tunnel)
    check(reader.wait_for(lambda line: any(e["event"] == "listening" for e in line["events"]), 5),
          "the tunnel reports a line a second, the first saying where it listens")
    for protocol, host in (("socks", tunnel_lab.DESTINATION), ("socks", tunnel_lab.DESTINATION_NAME),
                           ("http", tunnel_lab.DESTINATION)):
        seen = client(lab, protocol, upload=1_000_000, download=5_000_000, host=host)
        check(seen.get("uploadMatches") and seen.get("downloadMatches") and
              seen.get("downloaded") == 5_000_000,
              f"{protocol} to {host}: 1 MB up and 5 MB down arrive whole: {seen}")

    # Eight at once spread over both uplinks.
    before = {u["interface"]: u["bytesDown"] for u in reader.fresh()["uplinks"]}
    results = [None] * 8

    def one(i):
        results[i] = client(lab, "socks", upload=10_000, download=20_000_000)

    threads = [threading.Thread(target=one, args=(i,)) for i in range(8)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    check(all(r and r.get("downloadMatches") for r in results), "eight parallel transfers arrive whole")
    carried = {u["interface"]: u["bytesDown"] - before[u["interface"]] for u in reader.fresh()["uplinks"]}
    check(all(carried[name] >= 2 * 20_000_000 for name in carried),
          f"at least two of them by each uplink (bytes down {carried})")

    # up1 dies: out within one health interval (5 s) and a probe's time,
    # and new connections leave by up0 alone.
    # Two connections held open, one by each uplink.
    hold = subprocess.Popen(["ip", "netns", "exec", lab.client, sys.executable, "-c", HOLD,
                             tunnel_lab.DESTINATION, str(tunnel_lab.DESTINATION_PORT)],
                            stdout=subprocess.PIPE, text=True, start_new_session=True)
    check(hold.stdout.readline().strip() == "held", "two connections held open")
    before = {u["interface"]: u["bytesUp"] for u in reader.fresh()["uplinks"]}
    lab.blackhole(up1)
    went_out = time.monotonic()
    # Within one 5 s interval, and the second a report can take.
    check(reader.wait_for(lambda line: any(e["event"] == "uplink out" and e.get("interface") == "up1"
                                           for e in line["events"]), 6.5),
          f"a blackholed uplink is out in {time.monotonic() - went_out:.1f} s")
    outs = [e for line in reader.lines for e in line["events"] if e["event"] == "uplink out"]
    print("      ", outs)
    check(any("the 1 connection on it ended" in e["detail"] for e in outs),
          "the connection on it is ended, and that is said")
    hold.wait(timeout=10)
    check(hold.stdout.read().split() == ["1"], "one held connection ended, the other is kept")
    results = [client(lab, "http", upload=10_000, download=100_000) for _ in range(4)]
    check(all(r.get("downloadMatches") for r in results), "new connections carry on by up0")
    after = {u["interface"]: u["bytesUp"] for u in reader.fresh()["uplinks"]}
    check(after["up1"] == before["up1"] and after["up0"] > before["up0"],
          f"none of them by up1 (up bytes {before} -> {after})")
    lab.blackhole(up1, on=False)
    check(reader.wait_for(lambda line: any(e["event"] == "uplink back" for e in line["events"]), 16),
          "it comes back after two answered probes")
    check(reader.stop() == 0, "SIGTERM ends the tunnel with status 0")


def relay_state(lab, name, state, uplink, **options):
    """Starts the tunnel, and with no client waits for the relay's state:
    said within 5 s of the start, once, and the uplink as its probes see it."""
    started = time.monotonic()
    tunnel = lab.tunnel(program, uplinks=("up0",), **options)
    reader = Reader(tunnel)
    said = reader.wait_for(lambda line: line["relay"] != "unknown", max(0.0, started + 5 - time.monotonic()))
    seen = reader.last()["relay"] if reader.last() else None
    check(said and seen == state, f"{name}: the relay is said {state!r} within 5 s (said: {seen!r})")
    check(reader.wait_for(lambda line: line["uplinks"][0]["state"] == uplink, 8),
          f"{name}: up0 is {uplink}: {reader.last()['uplinks'] if reader.last() else None}")
    check(reader.stop() == 0, f"{name}: status 0 on SIGTERM")
    changes = [e for e in events(reader.lines) if e["event"] == "relay state"]
    check(len(changes) == 1 and changes[0]["detail"].startswith(state + ":"),
          f"{name}: one 'relay state' event: {changes}")


def refusals_case(lab):
    lab.uplink("up0")
    lab.start_relay()
    wrong = os.path.join(lab.work, "wrong-password")
    with open(wrong, "w") as f:
        f.write("not-the-password\n")
    os.chmod(wrong, 0o600)
    other_ca = os.path.join(lab.work, "other")
    subprocess.run(["bash", os.path.join(tunnel_lab.ROOT, "scripts/relay.sh"), "certificate", other_ca,
                    tunnel_lab.RELAY], check=True, capture_output=True)

    # The relay's state with no client, through squid: its answer to the
    # tunnel's check reaches nothing (squid's log says HIER_NONE).
    accepted = lab.accepted()
    relay_state(lab, "ready", "ready", "up")
    relay_state(lab, "wrong password", "login refused", "up", password=wrong)
    relay_state(lab, "wrong CA", "untrusted", "up", ca=os.path.join(other_ca, "ca.pem"))
    check(lab.accepted() == accepted, "the checks reached no destination")
    access_log = os.path.join(lab.relay_work, "access.log")
    checks = []
    if os.path.exists(access_log):
        with open(access_log) as f:
            checks = [line for line in f if " OPTIONS " in line]
    check(all("HIER_NONE" in line for line in checks), f"squid reached nothing for a check: {checks}")
    lab.stop_relay()
    relay_state(lab, "closed relay", "unreachable", "out")
    lab.start_relay()
    cases = [
        ("wrong password", {"password": wrong}, "login refused", 2, 502),
        ("wrong CA", {"ca": os.path.join(other_ca, "ca.pem")}, "relay untrusted", 1, 502),
    ]
    for name, options, kind, socks_code, http_status in cases:
        accepted = lab.accepted()
        tunnel = lab.tunnel(program, uplinks=("up0",), **options)
        socks = client(lab, "socks")
        http = client(lab, "http")
        code, lines, err = stop(tunnel)
        check(socks.get("reply") == socks_code, f"{name}: SOCKS reply {socks.get('reply')}")
        check(http.get("status") == http_status and http.get("body"),
              f"{name}: HTTP {http.get('status')} {http.get('body', '').strip()}")
        said = [e for e in events(lines) if e["event"] == kind]
        check(len(said) == 1, f"{name}: one '{kind}' event: {said}")
        check(tunnel_lab.PASSWORD not in json.dumps(lines) + err and
              "not-the-password" not in json.dumps(lines) + err, f"{name}: no password in the output")
        check(lab.accepted() == accepted, f"{name}: nothing reached the destination")
        check(code == 0, f"{name}: status 0 on SIGTERM")

    lab.stop_relay()
    tunnel = lab.tunnel(program, uplinks=("up0",))
    socks = client(lab, "socks")
    http = client(lab, "http")
    code, lines, _ = stop(tunnel)
    check(socks.get("reply") == 1, f"closed relay: SOCKS reply {socks.get('reply')}")
    check(http.get("status") == 502 and "cannot reach the relay" in http.get("body", ""),
          f"closed relay: HTTP {http.get('status')} {http.get('body', '').strip()}")
    check(kinds(lines).count("relay unreachable") == 1, f"closed relay: one event: {kinds(lines)}")

    # Malformed requests get their protocol's error and are closed.
    lab.start_relay()
    tunnel = lab.tunnel(program, uplinks=("up0",))
    probe = r'''
import socket, sys
def ask(data):
    s = socket.create_connection(("127.0.0.1", 1080), timeout=5)
    s.sendall(data)
    got = b""
    while True:
        part = s.recv(4096)
        if not part:
            return got
        got += part
print(ask(b"\x05\x01\x02").hex())
print(ask(b"\x05\x01\x00\x05\x02\x00\x01\x0a\x00\x00\x01\x00\x50").hex())
print(ask(b"GET / HTTP/1.1\r\nHost: x\r\n\r\n").split(b"\r\n")[0].decode())
print(ask(b"CONNECT a\r\nb:1 HTTP/1.1\r\n\r\n").split(b"\r\n")[0].decode())
print(ask(b"C" * 9000).split(b"\r\n")[0].decode())
print(ask(b"\x05\x01\x00\x05\x03\x00\x01\x00\x00\x00\x00\x00\x00").hex())
'''
    answers = lab.in_client(probe).stdout.split("\n")
    # No method offered that is served; BIND (command not supported); a
    # GET; a line break in the authority; a head past 8 KiB.
    check(answers[:5] == ["05ff", "0500" + "05070001000000000000", "HTTP/1.1 405 Method Not Allowed",
                          "HTTP/1.1 400 Bad Request", "HTTP/1.1 400 Bad Request"],
          f"malformed requests get their protocol's errors: {answers[:5]}")
    # UDP ASSOCIATE: 07, and a line that says the tunnel carries TCP alone.
    check(answers[5:6] == ["0500" + "05070001000000000000"], f"UDP ASSOCIATE gets 07: {answers[5:6]}")
    code, lines, _ = stop(tunnel)
    said = [e["detail"] for e in events(lines) if e["event"] == "bad request"]
    check(len(said) == 2 and all(line.startswith("SOCKS ") and "carries TCP alone" in line for line in said),
          f"and a line for BIND and one for UDP ASSOCIATE say why: {said}")
    check(code == 0, "and the tunnel goes on to exit 0")


def mptcp_case(lab):
    up0 = lab.uplink("up0", mbit=20)
    lab.uplink("up1", mbit=20, metric=100)
    lab.start_relay()
    tunnel = lab.tunnel(program, mode="mptcp")
    reader = Reader(tunnel)
    check(reader.wait_for(lambda line: line["mode"] == "mptcp", 5), "the tunnel runs in MPTCP mode")
    shown = netns_lab.run("ip", "-n", lab.client, "mptcp", "endpoint", "show").stdout
    check("10.0.1.1" in shown and "10.0.2.1" in shown and "subflow" in shown,
          f"an endpoint per uplink: {shown.strip()!r}")

    results = {}

    def transfer():
        results["long"] = client(lab, "socks", upload=10_000, download=25_000_000)

    thread = threading.Thread(target=transfer)
    thread.start()
    check(reader.wait_for(lambda line: line["totals"].get("subflows") == 2 and
                          [u["subflows"] for u in line["uplinks"]] == [1, 1], 10),
          "one connection, two subflows, one by each uplink")
    # The first subflow's uplink is blackholed mid-transfer: the rest goes by
    # the other, and nothing is lost.
    time.sleep(1)
    lab.blackhole(up0)
    thread.join(timeout=120)
    seen = results.get("long", {})
    check(seen.get("downloaded") == 25_000_000 and seen.get("downloadMatches") and seen.get("uploadMatches"),
          f"a blackholed uplink mid-transfer loses no byte: {seen}")
    check(reader.wait_for(lambda line: any(e["event"] == "uplink out" for e in line["events"]), 8),
          "and it is said to be out")
    check(reader.stop() == 0, "SIGTERM ends the tunnel with status 0")
    said = [e["event"] for line in reader.lines for e in line["events"]]
    check(said.count("endpoint added") == 2 and said.count("endpoint removed") == 2,
          f"the endpoints it added, it removed: {said}")
    shown = netns_lab.run("ip", "-n", lab.client, "mptcp", "endpoint", "show").stdout
    check(shown.strip() == "", f"none left: {shown.strip()!r}")

    lab.blackhole(up0, on=False)
    # Killed, a run leaves its endpoints: the next start removes them and says
    # why; SIGHUP (its terminal closed) then ends it as SIGTERM does.
    killed = lab.tunnel(program, mode="mptcp")
    reader = Reader(killed)
    check(reader.wait_for(lambda line: "endpoint added" in [e["event"] for e in line["events"]], 5),
          "a run adds its endpoints")
    os.killpg(killed.pid, signal.SIGKILL)
    killed.wait(timeout=20)
    shown = netns_lab.run("ip", "-n", lab.client, "mptcp", "endpoint", "show").stdout
    check(shown.count("subflow") == 2, f"killed, it leaves them: {shown.strip()!r}")
    tunnel = lab.tunnel(program, mode="mptcp")
    reader = Reader(tunnel)
    check(reader.wait_for(lambda line: line["events"], 5), "the next run starts")
    time.sleep(1)
    os.killpg(tunnel.pid, signal.SIGHUP)
    tunnel.wait(timeout=20)
    reader.join(timeout=5)
    said = [e for line in reader.lines for e in line["events"]]
    left = [e for e in said if e["event"] == "endpoint removed" and
            "left by a run that ended without removing it" in e.get("detail", "")]
    check(len(left) == 2, f"the next run removes what the killed one left, saying so: {said}")
    check(tunnel.returncode == 0, f"SIGHUP ends the tunnel with status 0: {tunnel.returncode}")
    check(said and said[-1]["event"] == "stopped", f"and it says stopped last: {said[-1:]}")
    check([e["event"] for e in said].count("endpoint removed") == 4,
          "having removed its own endpoints too")
    shown = netns_lab.run("ip", "-n", lab.client, "mptcp", "endpoint", "show").stdout
    check(shown.strip() == "", f"none left after SIGHUP: {shown.strip()!r}")

    # A relay that speaks TCP alone: the connection falls back, and that is said.
    lab.stop_relay()
    lab.start_relay(mptcp=False)
    tunnel = lab.tunnel(program, mode="mptcp")
    seen = client(lab, "socks", upload=10_000, download=1_000_000)
    code, lines, _ = stop(tunnel)
    check(seen.get("downloadMatches"), f"through a TCP-only relay the bytes arrive whole: {seen}")
    check(kinds(lines).count("fell back to TCP") == 1,
          f"and the fallback is said once: {[e for e in events(lines) if e['event'] == 'fell back to TCP']}")


# A SOCKS client through the tunnel that sends what it is given, ends its
# side (SHUT_WR), and reads to the end: what came back, and how it ended.
HALF_CLOSE_CLIENT = tunnel_lab.SHARED + r'''
import json, socket, struct, sys, time
port, payload = int(sys.argv[1]), bytes.fromhex(sys.argv[2]) if sys.argv[2] != "echo" else None
start = time.monotonic()
s = socket.create_connection(("127.0.0.1", 1080), timeout=60)
sent = payload if payload is not None else bytes(range(256)) * 390 + bytes(160)  # 100,000 bytes
# The greeting, the request and the data in one send, then the end.
s.sendall(b"\x05\x01\x00" + b"\x05\x01\x00\x01" + socket.inet_aton(sys.argv[3]) +
          struct.pack(">H", port) + sent)
s.shutdown(socket.SHUT_WR)
got, end = b"", "end"
try:
    while True:
        part = s.recv(1 << 16)
        if not part:
            break
        got += part
except ConnectionResetError:
    end = "reset"
except socket.timeout:
    end = "stalled"
replies = got[:12]
body = got[12:]
# An echo's bytes are what was sent; the destination's answer is a SHA-256
# and then its pattern.
print(json.dumps({"replies": replies.hex(), "size": len(body), "echoed": body == sent,
                  "pattern": body[32:] == PATTERN[:len(body) - 32], "end": end,
                  "seconds": time.monotonic() - start}))
'''


def halfclose_case(lab):
    lab.uplink("up0")
    lab.start_relay()
    tunnel = lab.tunnel(program, uplinks=("up0",))
    # squid closes a tunnel at the first sign of its client's end (TLS
    # close_notify or TCP's), so the tunnel keeps the end to itself while
    # the echo still answers, and ends after the relay's silence.
    done = lab.in_client(HALF_CLOSE_CLIENT, str(tunnel_lab.ECHO_PORT), "echo", tunnel_lab.DESTINATION)
    echo = json.loads(done.stdout or "{}")
    check(echo.get("replies") == "0500" + "05000001000000000000" and echo.get("echoed") and
          echo.get("end") == "end",
          f"100,000 bytes and SHUT_WR: all echoed back, then an end: {echo or done.stderr[-300:]}")
    # A request with its end in one send: the destination's whole answer
    # (the upload's SHA-256, then 1 MB), then its end.
    upload = b"x" * 1000
    request = (len(upload).to_bytes(8, "big") + upload + (1_000_000).to_bytes(8, "big")).hex()
    done = lab.in_client(HALF_CLOSE_CLIENT, str(tunnel_lab.DESTINATION_PORT), request,
                         tunnel_lab.DESTINATION)
    answer = json.loads(done.stdout or "{}")
    check(answer.get("replies") == "0500" + "05000001000000000000" and
          answer.get("size") == 32 + 1_000_000 and answer.get("pattern") and answer.get("end") == "end",
          f"a request sent with its end gets its whole answer: {answer or done.stderr[-300:]}")
    code, lines, _ = stop(tunnel)
    faults = [k for k in kinds(lines) if k not in ("listening", "stopped", "relay state")]
    check(faults == [], f"and no fault is said: {faults}")
    check(code == 0, "the tunnel exits 0")


def uplink_bytes(line, name):
    return next(u for u in line["uplinks"] if u["interface"] == name)


def caps_case(lab):
    """--cap up1:20MB: up1 takes no new connection once it has carried
    20 MB, a notice at 75 % first; the count survives the tunnel's kill."""
    # Shaped, so that the notices' quarter-second checks see 75 % pass.
    lab.uplink("up0", mbit=50)
    lab.uplink("up1", mbit=50)
    lab.start_relay()
    os.environ["XDG_STATE_HOME"] = os.path.join(lab.work, "state")
    record = os.path.join(lab.work, "state", "corridex", "data-caps")
    reader = Reader(lab.tunnel(program, "--cap", "up1:20MB", "--cap-period", "day"))
    check(reader.wait_for(lambda line: uplink_bytes(line, "up1")["capBytes"] == 20_000_000, 5),
          "up1's cap is in the lines")
    check(uplink_bytes(reader.last(), "up0")["capBytes"] is None, "up0 has none")
    # Pairs of 2 MB downloads, spread over both, until up1 is at its cap.
    line = reader.fresh()
    for _ in range(40):
        pair = [threading.Thread(target=client, args=(lab, "socks"), kwargs={"download": 2_000_000})
                for _ in range(2)]
        for thread in pair:
            thread.start()
        for thread in pair:
            thread.join()
        line = reader.fresh()
        if uplink_bytes(line, "up1")["usedBytes"] >= 20_000_000:
            break
    used = uplink_bytes(line, "up1")
    check(used["usedBytes"] >= 20_000_000 and used["usedBytes"] == used["bytesUp"] + used["bytesDown"],
          f"up1 counts both directions up to its cap: {used}")
    said = [(e["event"], e.get("interface")) for e in events(reader.lines) if e["event"].startswith("cap")]
    check(said == [("cap near", "up1"), ("cap reached", "up1")],
          f"a notice at 75 %, then one at 100 %: {said}")
    before = {u["interface"]: u["bytesDown"] for u in line["uplinks"]}
    results = [client(lab, "socks", download=500_000) for _ in range(6)]
    after = {u["interface"]: u["bytesDown"] for u in reader.fresh()["uplinks"]}
    check(all(r.get("downloadMatches") for r in results) and after["up1"] == before["up1"] and
          after["up0"] >= before["up0"] + 6 * 500_000,
          f"new connections all go by up0 ({before} -> {after})")
    # Killed, not stopped: the count was written within the last seconds.
    time.sleep(2.5)
    os.killpg(reader.process.pid, signal.SIGKILL)
    reader.process.wait(timeout=10)
    with open(record) as f:
        kept = f.read()
    check(os.stat(record).st_mode & 0o077 == 0 and "up1 " in kept, f"the record is the user's: {kept!r}")
    again = Reader(lab.tunnel(program, "--cap", "up1:20MB", "--cap-period", "day"))
    check(again.wait_for(lambda line: any(e["event"] == "cap reached" for e in line["events"]), 5),
          "after a restart up1 is still at its cap, and that is said")
    check(uplink_bytes(again.last(), "up1")["usedBytes"] >= 20_000_000,
          f"the count survives a kill: {uplink_bytes(again.last(), 'up1')}")
    results = [client(lab, "socks", download=500_000) for _ in range(3)]
    line = again.fresh()
    check(all(r.get("downloadMatches") for r in results) and uplink_bytes(line, "up1")["bytesDown"] == 0,
          f"and new connections go by up0 alone: {line['uplinks']}")
    check(again.stop() == 0, "SIGTERM ends the restarted tunnel with status 0")
    del os.environ["XDG_STATE_HOME"]


# In the client namespace: cuts a path (the command given), and prints the
# milliseconds until the tunnel has closed every connection it held to the
# relay from the address given (its warm ones: it closes them as the uplink
# goes out), at most 12 s.
CUT_TIMER = r'''
import socket, struct, subprocess, sys, time
address, relay, port = sys.argv[1], sys.argv[2], int(sys.argv[3])
def hex_of(a, p):
    return "%08X:%04X" % (struct.unpack("<I", socket.inet_aton(a))[0], p)
relay_hex = hex_of(relay, port)
ours = hex_of(address, 0)[:8]
def held():
    rows = [r.split() for r in open("/proc/net/tcp").read().splitlines()[1:]]
    return sum(1 for r in rows if r[1].startswith(ours) and r[2] == relay_hex and r[3] == "01")
assert held() > 0, "no connection to time"
start = time.monotonic()
subprocess.run(sys.argv[4:], check=True)
while held() and time.monotonic() - start < 12:
    time.sleep(0.002)
print(round((time.monotonic() - start) * 1000))
'''


def linkdown_case(lab):
    """An uplink set down is out at once, not at the next probe: new
    connections go by the other within 1 s. The time from the cut to
    "uplink out", for a link set down and for a blackhole (the probe's)."""
    lab.uplink("up0")
    up1 = lab.uplink("up1")
    lab.start_relay()
    reader = Reader(lab.tunnel(program))

    def both_up(line):
        return all(u["state"] == "up" for u in line["uplinks"]) and line["totals"]["warm"] >= 4

    check(reader.wait_for(both_up, 12), "both uplinks up, their warm connections ready")
    before = {u["interface"]: u["bytesDown"] for u in reader.fresh()["uplinks"]}
    timed = lab.in_client(CUT_TIMER, "10.0.1.1", tunnel_lab.RELAY, str(tunnel_lab.RELAY_PORT),
                          "ip", "link", "set", "dev", "up0", "down")
    cut = time.monotonic()
    down_ms = int(timed.stdout.strip() or -1)
    print(f"       up0 set down: out after {down_ms} ms")
    check(0 <= down_ms < 1000, f"up0 set down is out within 1 s: {down_ms} ms {timed.stderr[-300:]}")
    time.sleep(max(0.0, cut + 1 - time.monotonic()))
    results = [client(lab, "http", upload=10_000, download=200_000) for _ in range(4)]
    line = reader.fresh()
    after = {u["interface"]: u["bytesDown"] for u in line["uplinks"]}
    check(all(r.get("downloadMatches") for r in results) and after["up0"] == before["up0"],
          f"1 s after the cut new connections go by up1 alone ({before} -> {after})")
    outs = [e["detail"] for e in events(reader.lines) if e["event"] == "uplink out"]
    check(len(outs) == 1 and outs[0].startswith("up0: its link is down"), f"said once, with why: {outs}")
    faults = [k for k in kinds(reader.lines) if k in ("relay unreachable", "timed out")]
    check(not faults, f"no client met the cut: {faults}")
    # Back: probed at once, in again after its second answer.
    lab.ip(lab.client, "link", "set", "dev", "up0", "up")
    lab.ip(lab.client, "route", "replace", netns_lab.SERVER, "via", "10.0.1.2", "dev", "up0", "metric", "0")
    check(reader.wait_for(lambda line: any(e["event"] == "uplink back" for e in line["events"]), 8),
          "up0 comes back after its link does")
    check(reader.wait_for(both_up, 8), "both up again, with warm connections")
    # A blackhole stays the probe's: within one health interval and a probe.
    rules_file = os.path.join(lab.work, "blackhole.nft")
    with open(rules_file, "w") as f:
        f.write("table bridge blackhole {\n chain forward {\n  type filter hook forward priority 0; drop\n }\n}\n")
    timed = lab.in_client(CUT_TIMER, "10.0.2.1", tunnel_lab.RELAY, str(tunnel_lab.RELAY_PORT),
                          "ip", "netns", "exec", up1, "nft", "-f", rules_file)
    hole_ms = int(timed.stdout.strip() or -1)
    print(f"       up1 blackholed: out after {hole_ms} ms")
    check(0 <= hole_ms <= 6500, f"a blackholed uplink is out within the health interval: {hole_ms} ms")
    check(reader.stop() == 0, "SIGTERM ends the tunnel with status 0")


lab = tunnel_lab.TunnelLab(str(os.getpid()))
try:
    {"spread": spread_case, "refusals": refusals_case, "mptcp": mptcp_case,
     "halfclose": halfclose_case, "caps": caps_case, "linkdown": linkdown_case}[case](lab)
finally:
    lab.close()
if schema_path:
    check(not invalid, f"every JSON line matches {os.path.basename(schema_path)}: {invalid[:2]}")
finish()
