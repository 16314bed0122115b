#!/usr/bin/env python3
"""`corridex --probe` against a topology of network namespaces the test makes
and removes itself (needs root; skips otherwise). A client namespace has
three interfaces named as on a Mac: en0 reaches the server through a
namespace that delays both directions (vde_switch and wirefilter: this
kernel has no netem), en5 through one that drops a share of the client's
packets (nftables), and en7 has no route to the server. Stand-in macOS
tools in the client's own mount namespace make the scan see en0 (Wi-Fi),
en5 and en7. Traffic goes only to addresses inside these namespaces."""
import json
import math
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

SKIP = 77
program, schema_path = sys.argv[1], sys.argv[2]
DELAY_MS, JITTER_MS, LOSS_PERCENT = 40, 5, 30
TARGET = "10.99.0.1:8443"


def skip(reason):
    print(f"skipped: {reason}")
    sys.exit(SKIP)


if os.geteuid() != 0:
    skip("network namespaces need root; run as root (CI does)")
for tool in ("ip", "vde_switch", "wirefilter", "nft"):
    if shutil.which(tool) is None:
        skip(f"{tool} is missing (scripts/setup.sh installs iproute2, vde2 and nftables)")

tag = str(os.getpid())
cli, p0, p5, srv = (f"cdx-{name}-{tag}" for name in ("cli", "p0", "p5", "srv"))
namespaces = [cli, p0, p5, srv]
work = tempfile.mkdtemp(prefix="cdx-probe-")
background = []
failures = []


def run(*args, check=True):
    return subprocess.run(list(args), check=check, capture_output=True, text=True)


def ip(ns, *args):
    run("ip", "-n", ns, *args)


def check(condition, what):
    print(("ok:   " if condition else "FAIL: ") + what)
    if not condition:
        failures.append(what)


def counter(interface):
    out = run("ip", "netns", "exec", cli, "cat",
              f"/sys/class/net/{interface}/statistics/tx_packets").stdout
    return int(out)


def write_standins(folder, active):
    """macOS tools that describe en0 (Wi-Fi), en5 and en7, with the given
    ones active."""
    os.makedirs(folder, exist_ok=True)
    ports = ("Hardware Port: Wi-Fi\\nDevice: en0\\n\\nHardware Port: USB 10/100/1000 LAN\\n"
             "Device: en5\\n\\nHardware Port: Thunderbolt Ethernet\\nDevice: en7\\n")
    blocks = "".join(f"{name}: flags=8863<UP,BROADCAST,SMART,RUNNING,SIMPLEX,MULTICAST> mtu 1500\\n"
                     f"\\tstatus: active\\n" for name in active)
    scripts = {
        "networksetup": f'case "$1" in -listallhardwareports) printf "{ports}";; '
                        f'-getairportpower) echo "Wi-Fi Power ($2): On";; esac',
        "ifconfig": f'printf "{blocks}"',
        "route": 'echo "   interface: en0"',
        "scutil": "true",
    }
    for name, body in scripts.items():
        path = os.path.join(folder, name)
        with open(path, "w") as f:
            f.write("#!/bin/sh\n" + body + "\n")
        os.chmod(path, 0o755)


def probe(active):
    folder = os.path.join(work, "-".join(active))
    write_standins(folder, active)
    shell = (f"mount -t tmpfs cdx-standins /usr/sbin && cp {folder}/* /usr/sbin/ && "
             f"exec {program} --json --probe --probe-target {TARGET}")
    out = run("unshare", "--mount", "--propagation", "private", "ip", "netns", "exec", cli,
              "/bin/sh", "-c", shell).stdout
    return json.loads(out)


try:
    for ns in namespaces:
        run("ip", "netns", "add", ns)
        # No IPv6: its router and neighbour messages would move the counters.
        run("ip", "netns", "exec", ns, "sysctl", "-qw", "net.ipv6.conf.all.disable_ipv6=1")
        run("ip", "netns", "exec", ns, "sysctl", "-qw", "net.ipv6.conf.default.disable_ipv6=1")
        ip(ns, "link", "set", "lo", "up")

    # en0: client -> p0 (a hub and a wirefilter between two taps) -> server.
    ip(cli, "link", "add", "en0", "type", "veth", "peer", "name", "p0-in", "netns", p0)
    ip(p0, "link", "add", "p0-out", "type", "veth", "peer", "name", "s0", "netns", srv)
    for name in ("tapA", "tapB"):
        ip(p0, "tuntap", "add", name, "mode", "tap")
    for bridge, members in (("br-in", ("p0-in", "tapA")), ("br-out", ("tapB", "p0-out"))):
        ip(p0, "link", "add", bridge, "type", "bridge")
        for member in members:
            ip(p0, "link", "set", member, "master", bridge)
            ip(p0, "link", "set", member, "up")
        ip(p0, "link", "set", bridge, "up")
    switch = os.path.join(work, "switch")
    log = open(os.path.join(work, "vde.log"), "w")
    run("ip", "netns", "exec", p0, "vde_switch", "--daemon", "--hub", "--tap", "tapA",
        "--sock", switch, "--pidfile", os.path.join(work, "switch.pid"))
    background.append(subprocess.Popen(
        ["ip", "netns", "exec", p0, "setsid", "sh", "-c",
         f"sleep infinity | wirefilter -v {switch}:tap://tapB -d {DELAY_MS}+{JITTER_MS}"],
        stdin=subprocess.DEVNULL, stdout=log, stderr=log))

    # en5: client -> p5 (a bridge that drops a share of the client's packets) -> server.
    ip(cli, "link", "add", "en5", "type", "veth", "peer", "name", "p5-in", "netns", p5)
    ip(p5, "link", "add", "p5-out", "type", "veth", "peer", "name", "s5", "netns", srv)
    ip(p5, "link", "add", "br5", "type", "bridge")
    for member in ("p5-in", "p5-out"):
        ip(p5, "link", "set", member, "master", "br5")
        ip(p5, "link", "set", member, "up")
    ip(p5, "link", "set", "br5", "up")
    rules = ("table bridge loss {\n chain forward {\n  type filter hook forward priority 0;\n"
             f'  iifname "p5-in" numgen random mod 100 < {LOSS_PERCENT} drop\n }}\n}}\n')
    subprocess.run(["ip", "netns", "exec", p5, "nft", "-f", "-"], input=rules, text=True,
                   check=True)

    # en7: up, addressed, no route to the server.
    ip(cli, "link", "add", "en7", "type", "veth", "peer", "name", "en7-peer")
    for ns, name, address in ((cli, "en0", "10.0.0.1/24"), (srv, "s0", "10.0.0.2/24"),
                              (cli, "en5", "10.0.5.1/24"), (srv, "s5", "10.0.5.2/24"),
                              (cli, "en7", "10.0.7.1/24")):
        ip(ns, "addr", "add", address, "dev", name)
        ip(ns, "link", "set", name, "up")
    ip(cli, "link", "set", "en7-peer", "up")
    ip(srv, "addr", "add", "10.99.0.1/32", "dev", "lo")
    # The main table prefers en0; only the binding makes a probe leave by en5.
    ip(cli, "route", "add", "10.99.0.1", "via", "10.0.0.2", "dev", "en0")
    ip(cli, "route", "add", "10.99.0.1", "via", "10.0.5.2", "dev", "en5", "metric", "100")
    background.append(subprocess.Popen(
        ["ip", "netns", "exec", srv, sys.executable, "-c",
         "import socket\ns=socket.socket()\ns.setsockopt(socket.SOL_SOCKET,socket.SO_REUSEADDR,1)\n"
         "s.bind(('10.99.0.1',8443))\ns.listen(128)\n"
         "while True:\n c,_=s.accept()\n c.close()\n"]))
    time.sleep(0.5)

    # Only en5 active: every probe leaves by en5, none by en0.
    before = {name: counter(name) for name in ("en0", "en5")}
    only = probe(["en5"])
    after = {name: counter(name) for name in ("en0", "en5")}
    check([p["interface"] for p in only["paths"]] == ["en5"], "only en5 is probed")
    check(after["en0"] == before["en0"],
          f"nothing left by en0 while en5 was probed ({after['en0'] - before['en0']} packets)")
    check(after["en5"] - before["en5"] >= only["paths"][0]["attempts"],
          f"the probes left by en5 ({after['en5'] - before['en5']} packets)")

    # All three.
    report = probe(["en0", "en5", "en7"])
    with open(schema_path) as f:
        schema = json.load(f)
    import jsonschema
    try:
        jsonschema.Draft202012Validator(schema).validate(report)
        check(True, "the JSON with paths matches the schema")
    except jsonschema.ValidationError as error:
        check(False, f"the JSON with paths matches the schema ({error.message})")
    paths = {p["interface"]: p for p in report["paths"]}
    check(sorted(paths) == ["en0", "en5", "en7"], f"three paths probed ({sorted(paths)})")
    check(paths["en0"]["kind"] == "Wi-Fi" and paths["en5"]["kind"] == "Ethernet / tether",
          "kinds from the scan")
    injected = 2 * DELAY_MS
    median = paths["en0"]["rttMs"]["median"]
    check(median is not None and abs(median - injected) <= 0.15 * injected + 1,
          f"en0 median {median} ms within 15 % + 1 ms of the injected {injected} ms")
    n = paths["en5"]["attempts"]
    lost = n - paths["en5"]["answered"]
    expected, spread = n * LOSS_PERCENT / 100, 3 * math.sqrt(n * 0.3 * 0.7)
    check(abs(lost - expected) <= spread,
          f"en5 lost {lost} of {n}, within three standard deviations of {expected:.0f}")
    check(paths["en7"]["answered"] == 0 and not paths["en7"]["usable"],
          "en7, without a route, is not usable")
    # Linux takes a destination with no route on the bound interface for
    # on-link and asks for it by ARP, so the system's reason here is a
    # time-out; a Mac says the network is unreachable.
    check(paths["en7"]["lastError"] in ("Connection timed out", "Network is unreachable"),
          f"en7 says why ({paths['en7']['lastError']})")
    usable = sorted(p["interface"] for p in report["paths"] if p["usable"])
    named = sorted(u["interface"] for u in report["usablePaths"])
    check(named == usable, f"the verdict names exactly the usable paths ({report['verdict']})")
    check(report["verdict"].startswith(f"{len(usable)} usable path"), "the verdict leads with the count")
finally:
    for child in background:
        child.kill()
        child.wait()
    pidfile = os.path.join(work, "switch.pid")
    if os.path.exists(pidfile):
        try:
            os.kill(int(open(pidfile).read()), signal.SIGTERM)
        except (OSError, ValueError):
            pass
    for ns in namespaces:
        for pid in run("ip", "netns", "pids", ns, check=False).stdout.split():
            try:
                os.kill(int(pid), signal.SIGKILL)
            except OSError:
                pass
        run("ip", "netns", "del", ns, check=False)
    shutil.rmtree(work, ignore_errors=True)

sys.exit(1 if failures else 0)
