#!/usr/bin/env python3
"""The menu bar left alone: its CPU and its traffic per minute (needs root;
the lab of tests/netns_lab.py, Xvfb and a session bus with the stand-in tray
host of tests/status_notifier_host.py).

`corridex --menu-bar` runs in the client namespace with three uplinks (en0,
en5, en7, stand-in macOS tools showing all three active) probing one target
in the server namespace at the default interval. Its CPU is the program's
own user and system time, all threads, from wait4(2) when it ends: a run of
80 s less a run of 20 s is one minute of steady work (one probe and the
idle rest), start-up and shut-down cancelling out. The floor is the same
for the item with nothing to probe: the same program in a namespace with
no default route. Traffic is the connection attempts (SYNs) counted by
nftables on each uplink's link over the same minute."""
import asyncio
import os
import re
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests"))

program = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build-bench/main/corridex")
SHORT, LONG = 20, 80
UPLINKS = ["en0", "en5", "en7"]

if os.geteuid() != 0:
    sys.exit("menu_bar_idle: needs root to make network namespaces")
if "--inside" not in sys.argv:
    os.execvp("dbus-run-session", ["dbus-run-session", "--", sys.executable, *sys.argv, "--inside"])

import netns_lab  # noqa: E402
from status_notifier_host import Host, Xvfb  # noqa: E402

COUNT = ("table bridge syns {\n chain forward {\n  type filter hook forward priority 0;\n"
         '  iifname "in" tcp flags & (syn | ack) == syn counter\n }\n}\n')


def syns(middle):
    listed = netns_lab.run("ip", "netns", "exec", middle, "nft", "list", "table", "bridge",
                           "syns").stdout
    return int(re.search(r"packets (\d+)", listed).group(1))


def cpu_of_run(argv, seconds, environment):
    """The CPU seconds of a run of that many seconds, ended by SIGTERM."""
    child = subprocess.Popen(argv, env=environment, stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL)
    time.sleep(seconds)
    child.send_signal(signal.SIGTERM)
    _, status, usage = os.wait4(child.pid, 0)
    child.returncode = os.waitstatus_to_exitcode(status)
    if child.returncode != 0:
        sys.exit(f"menu_bar_idle: the program ended with {child.returncode}")
    return usage.ru_utime + usage.ru_stime


async def main():
    await Host().start()
    x = Xvfb()
    work = tempfile.mkdtemp(prefix="cdx-idle-")
    environment = dict(os.environ, DISPLAY=x.display, QT_QPA_PLATFORM="xcb", HOME=work,
                       XDG_CONFIG_HOME=os.path.join(work, "config"), XDG_RUNTIME_DIR=work)
    lab = netns_lab.Lab(f"idle{os.getpid()}")
    loop = asyncio.get_running_loop()
    try:
        middles = [lab.link(name) for name in UPLINKS]
        for middle in middles:
            netns_lab.run("ip", "netns", "exec", middle, "nft", "-f", "-", input=COUNT)
        tools = lab.standins(UPLINKS)
        target = f"{netns_lab.SERVER}:{netns_lab.PORT}"
        shell = (f"mount -t tmpfs cdx-standins /usr/sbin && cp {tools}/* /usr/sbin/ && "
                 f"exec {program} --menu-bar --collector macos --probe-target {target}")
        probing = ["unshare", "--mount", "--propagation", "private", "ip", "netns", "exec",
                   lab.client, "/bin/sh", "-c", shell]
        idle = ["unshare", "-rn", program, "--menu-bar", "--collector", "linux"]

        # The host answers on this loop while the runs sleep in a thread.
        def minute(argv):
            before = [syns(m) for m in middles]
            short = cpu_of_run(argv, SHORT, environment)
            middle_counts = [syns(m) for m in middles]
            long = cpu_of_run(argv, LONG, environment)
            after = [syns(m) for m in middles]
            per_minute = [(a - m) - (m - b) for b, m, a in zip(before, middle_counts, after)]
            return (long - short) * 1000 * 60 / (LONG - SHORT), per_minute

        item_ms, _ = await loop.run_in_executor(None, minute, idle)
        probe_ms, attempts = await loop.run_in_executor(None, minute, probing)
        print(f"menu bar, default interval (60 s), {len(UPLINKS)} uplinks, one target")
        print(f"{'what':<44} {'CPU per minute':>15}")
        print(f"{'the item with nothing to probe (floor)':<44} {item_ms:>12.1f} ms")
        print(f"{'the item probing three uplinks':<44} {probe_ms:>12.1f} ms")
        print(f"{'difference: the probes':<44} {probe_ms - item_ms:>12.1f} ms")
        print("connection attempts per minute, per uplink and target: "
              + ", ".join(f"{name} {count}" for name, count in zip(UPLINKS, attempts)))
    finally:
        lab.close()
        x.close()
        subprocess.run(["rm", "-rf", work])


asyncio.run(main())
