#!/usr/bin/env python3
"""`corridex --json --probe` over an ifconfig listing of 35,000 active
interfaces (about 3 MB, under the output cap), in a network namespace with
only its loopback, so nothing is sent: exit 0, valid JSON saying how many
uplinks were left out, in bounded time. The stand-in tools lie over
/usr/sbin in a private mount namespace. Needs root; skips otherwise."""
import json
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from root_checks import check, finish, require_root, skip  # noqa: E402
import time

program = sys.argv[1]
require_root("namespaces")


ns = f"cdx-many-{os.getpid()}"
work = tempfile.mkdtemp(prefix="corridex-many-")
try:
    if subprocess.run(["ip", "netns", "add", ns], capture_output=True).returncode != 0:
        skip("this machine does not allow new network namespaces")
    with open(os.path.join(work, "listing"), "w") as f:
        for i in range(35_000):
            f.write(f"en{i}: flags=8863<UP,BROADCAST,SMART,RUNNING,SIMPLEX,MULTICAST> mtu 1500\n"
                    "\tstatus: active\n")
    tools = {"ifconfig": f"exec cat {work}/listing", "networksetup": "exit 0",
             "scutil": "exit 0", "route": "exit 0"}
    for name, body in tools.items():
        with open(os.path.join(work, name), "w") as f:
            f.write(f"#!/bin/sh\n{body}\n")
        os.chmod(os.path.join(work, name), 0o755)
    shell = (f"mount -t tmpfs cdx-many /usr/sbin && cp {work}/ifconfig {work}/networksetup "
             f"{work}/scutil {work}/route /usr/sbin/ && "
             f"exec {program} --json --probe --probe-target 192.0.2.10:443")
    started = time.monotonic()
    result = subprocess.run(["unshare", "--mount", "--propagation", "private", "ip", "netns",
                             "exec", ns, "/bin/sh", "-c", shell], capture_output=True,
                            env=dict(os.environ, CORRIDEX_COLLECTOR="macos"), timeout=120)
    took = time.monotonic() - started
    check(result.returncode == 0, f"exit 0 ({result.returncode}: {result.stderr[-300:]!r})")
    document = json.loads(result.stdout) if result.returncode == 0 else {}
    check(len(document.get("facts", {}).get("activeInterfaces", [])) == 35_000,
          "the scan read all 35,000 interfaces")
    check(len(document.get("paths", [])) == 64, "64 uplinks probed")
    # en0 is taken for the Wi-Fi device when no port names one: 34,999 candidates.
    check(document.get("uplinksLeftOut") == 34_999 - 64, "and the rest counted")
    check(took < 60, f"in bounded time ({took:.1f} s)")
finally:
    subprocess.run(["ip", "netns", "del", ns], capture_output=True)
    subprocess.run(["rm", "-rf", work])

finish()
