#!/usr/bin/env python3
"""`corridex --json --probe` over stand-in ifconfig listings, in network
namespaces of the test's own:
- 35,000 active interfaces (about 3 MB, under the output cap) in a namespace
  with only its loopback, so nothing is sent: exit 0, valid JSON saying how
  many uplinks were left out, in bounded time;
- a 16-character name whose first 15 characters are a real link's: refused
  as no such device, and nothing leaves by that link, while the 15-character
  name itself is probed over it.
The stand-in tools lie over /usr/sbin in a private mount namespace. Needs
root; skips otherwise."""
import json
import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from root_checks import check, finish, require_root, skip  # noqa: E402

program = sys.argv[1]
require_root("namespaces")

ns = f"cdx-many-{os.getpid()}"
far = f"cdx-manyfar-{os.getpid()}"
work = tempfile.mkdtemp(prefix="corridex-many-")
LINK = "enabcdefghijklm"  # 15 characters: IFNAMSIZ less its NUL


def ip(where, *args):
    subprocess.run(["ip", "-n", where, *args], check=True, capture_output=True)


def probe(names, target):
    """The program in the namespace, its ifconfig listing the names active."""
    with open(os.path.join(work, "listing"), "w") as f:
        for name in names:
            f.write(f"{name}: flags=8863<UP,BROADCAST,SMART,RUNNING,SIMPLEX,MULTICAST> "
                    "mtu 1500\n\tstatus: active\n")
    shell = (f"mount -t tmpfs cdx-many /usr/sbin && cp {work}/tools/* /usr/sbin/ && "
             f"exec {program} --json --probe --probe-target {target}")
    started = time.monotonic()
    result = subprocess.run(["unshare", "--mount", "--propagation", "private", "ip", "netns",
                             "exec", ns, "/bin/sh", "-c", shell], capture_output=True,
                            env=dict(os.environ, CORRIDEX_COLLECTOR="macos"), timeout=120)
    check(result.returncode == 0, f"exit 0 ({result.returncode}: {result.stderr[-300:]!r})")
    return (json.loads(result.stdout) if result.returncode == 0 else {},
            time.monotonic() - started)


def sent(link):
    path = f"/sys/class/net/{link}/statistics/tx_packets"
    return int(subprocess.run(["ip", "netns", "exec", ns, "cat", path], check=True,
                              capture_output=True, text=True).stdout)


try:
    for name in (ns, far):
        if subprocess.run(["ip", "netns", "add", name], capture_output=True).returncode != 0:
            skip("this machine does not allow new network namespaces")
    os.mkdir(os.path.join(work, "tools"))
    tools = {"ifconfig": f"exec cat {work}/listing", "networksetup": "exit 0",
             "scutil": "exit 0", "route": "exit 0"}
    for name, body in tools.items():
        with open(os.path.join(work, "tools", name), "w") as f:
            f.write(f"#!/bin/sh\n{body}\n")
        os.chmod(os.path.join(work, "tools", name), 0o755)

    document, took = probe([f"en{i}" for i in range(35_000)], "192.0.2.10:443")
    check(len(document.get("facts", {}).get("activeInterfaces", [])) == 35_000,
          "the scan read all 35,000 interfaces")
    check(len(document.get("paths", [])) == 64, "64 uplinks probed")
    # en0 is taken for the Wi-Fi device when no port names one: 34,999 candidates.
    check(document.get("uplinksLeftOut") == 34_999 - 64, "and the rest counted")
    check(took < 60, f"in bounded time ({took:.1f} s)")

    # A real link of 15 characters, to a far end that refuses port 9.
    subprocess.run(["ip", "netns", "exec", ns, "sysctl", "-qw",
                    "net.ipv6.conf.all.disable_ipv6=1"], check=True)
    ip(ns, "link", "add", LINK, "type", "veth", "peer", "name", "far0", "netns", far)
    ip(ns, "address", "add", "10.97.0.1/24", "dev", LINK)
    ip(far, "address", "add", "10.97.0.2/24", "dev", "far0")
    ip(ns, "link", "set", LINK, "up")
    ip(far, "link", "set", "far0", "up")
    time.sleep(0.5)
    before = sent(LINK)
    document, _ = probe([LINK + "X"], "10.97.0.2:9")
    paths = document.get("paths", [])
    check(len(paths) == 1 and paths[0]["answered"] == 0 and paths[0]["lastError"],
          f"a 16-character name is no device ({paths})")
    check(sent(LINK) == before, f"nothing left by {LINK} for it ({sent(LINK) - before})")
    document, _ = probe([LINK], "10.97.0.2:9")
    paths = document.get("paths", [])
    check(len(paths) == 1 and paths[0]["answered"] == 10,
          f"the 15-character name is probed over its link ({paths})")
finally:
    for name in (ns, far):
        subprocess.run(["ip", "netns", "del", name], capture_output=True)
    subprocess.run(["rm", "-rf", work])

finish()
