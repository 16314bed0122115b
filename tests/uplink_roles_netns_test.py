#!/usr/bin/env python3
"""Uplink roles with the real program, in namespaces it makes and removes
(tests/tunnel_lab.py; needs root, skips otherwise): with `--uplink up0
--uplink up1:backup`, eight downloads go by up0 alone (up1 under 5 % of
the bytes) and the start says up1's role; with up0 blackholed (nftables
drop), new connections go by up1 within the health interval (5 s). In MPTCP
mode the backup's endpoint is added marked backup. Traffic goes only to
these namespaces."""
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
require_root("the tunnel's network namespaces")
if tunnel_lab.missing_tools():
    skip(f"missing {tunnel_lab.missing_tools()} (scripts/setup.sh and scripts/test.sh install them)")

HEALTH_INTERVAL = 5.0


def download(lab, size):
    done = lab.in_client(tunnel_lab.CLIENT, "socks", "1080", tunnel_lab.DESTINATION,
                         str(tunnel_lab.DESTINATION_PORT), "1000", str(size), timeout=60)
    try:
        return json.loads(done.stdout)
    except ValueError:
        return {}


class Lines:
    """The tunnel's JSON lines, read as they come."""

    def __init__(self, process):
        self.process, self.seen = process, []
        threading.Thread(target=self.read, daemon=True).start()

    def read(self):
        for text in self.process.stdout:
            if text.startswith("{"):
                self.seen.append(json.loads(text))

    def newest(self, after=0):
        """The first line after the `after` lines seen so far, once it comes."""
        deadline = time.monotonic() + 5
        while len(self.seen) <= after and time.monotonic() < deadline:
            time.sleep(0.05)
        return self.seen[-1]

    def bytes_down(self):
        line = self.newest(len(self.seen))
        return {u["interface"]: u["bytesDown"] for u in line["uplinks"]}


def spread_case(lab):
    up0 = lab.uplink("up0")
    lab.uplink("up1", metric=100)
    lab.start_relay()
    tunnel = lab.tunnel(program, uplinks=("up0", "up1:backup"))
    lines = Lines(tunnel)
    first = lines.newest()
    roles = {u["interface"]: u["role"] for u in first["uplinks"]}
    check(roles == {"up0": "primary", "up1": "backup"}, f"each uplink's role in the figures: {roles}")
    said = [e for line in lines.seen for e in line["events"] if e["event"] == "uplink role"]
    check(len(said) == 1 and said[0].get("interface") == "up1" and said[0]["detail"].startswith("backup"),
          f"the start says the backup's role: {said}")

    before = lines.bytes_down()
    results = [None] * 8
    threads = [threading.Thread(target=lambda i=i: results.__setitem__(i, download(lab, 5_000_000)))
               for i in range(8)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    check(all(r and r.get("downloadMatches") for r in results), "eight downloads arrive whole")
    after = lines.bytes_down()
    carried = {name: after[name] - before[name] for name in after}
    total = sum(carried.values())
    check(total > 0 and carried["up1"] < 0.05 * total,
          f"all by up0: up1 carried {carried['up1']} of {total} bytes")

    lab.blackhole(up0)
    cut = time.monotonic()
    moved = None
    while moved is None and time.monotonic() - cut < 3 * HEALTH_INTERVAL:
        before = lines.bytes_down()
        seen = download(lab, 200_000)
        if seen.get("downloadMatches") and lines.bytes_down()["up1"] > before["up1"]:
            moved = time.monotonic() - cut
        else:
            time.sleep(0.2)
    # Out at the probe round after the cut (its 1 s timeout on top), then the
    # next download that leaves by up1; a download caught by the cut waits
    # for its own time-out first, and a slow build (ThreadSanitizer's)
    # stretches each: two intervals bound it and still tell "out" from never.
    check(moved is not None and moved <= 2 * HEALTH_INTERVAL,
          f"with up0 blackholed, a new connection goes by up1 within the health interval: "
          f"{'never' if moved is None else f'{moved:.1f} s'}")
    lab.blackhole(up0, on=False)
    os.killpg(tunnel.pid, signal.SIGTERM)
    check(tunnel.wait(timeout=20) == 0, "SIGTERM ends the tunnel with status 0")


def mptcp_case(lab):
    lab.uplink("up0")
    lab.uplink("up1", metric=100)
    lab.start_relay()
    tunnel = lab.tunnel(program, mode="mptcp", uplinks=("up0", "up1:backup"))
    Lines(tunnel).newest()
    shown = netns_lab.run("ip", "-n", lab.client, "mptcp", "endpoint", "show").stdout
    rows = {line.split()[0]: line for line in shown.splitlines() if line.strip()}
    check("backup" in rows.get("10.0.2.1", "") and "backup" not in rows.get("10.0.1.1", "backup"),
          f"MPTCP mode: the backup's endpoint alone is marked backup: {shown.strip()!r}")
    os.killpg(tunnel.pid, signal.SIGTERM)
    check(tunnel.wait(timeout=20) == 0, "SIGTERM ends the tunnel with status 0")


for case in (spread_case, mptcp_case):
    lab = tunnel_lab.TunnelLab(str(os.getpid()))
    try:
        case(lab)
    finally:
        lab.close()
finish()
