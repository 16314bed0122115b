#!/usr/bin/env python3
"""The menu bar left alone: its CPU and its traffic per minute (needs root;
the lab of tests/netns_lab.py, Xvfb and a session bus with the stand-in tray
host of tests/status_notifier_host.py).

`corridex --menu-bar` runs in the client namespace with three uplinks (en0,
en5, en7, stand-in macOS tools showing all three active) probing one target
in the server namespace at the default interval. Its CPU is the program's
own user and system time, all threads (those ended too), from
/proc/PID/stat over three minutes once start-up is past: the kernel counts
it in 10 ms ticks, so a figure per minute is good to about 3 ms. The floor
is the same for the item with nothing to probe: the same program, at the
same time, in a namespace with no default route. Traffic is the
connection attempts (SYNs) counted by nftables on each uplink's link over
the same minutes."""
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

arguments = [a for a in sys.argv[1:] if a != "--inside"]
program = os.path.abspath(arguments[0] if arguments else "build-bench/main/corridex")
before = os.path.abspath(arguments[1]) if len(arguments) > 1 else None
WARM_UP, MINUTES = 15, 3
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


def cpu_seconds(pid):
    fields = open(f"/proc/{pid}/stat").read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def stopped(child):
    child.send_signal(signal.SIGTERM)
    if child.wait(timeout=10) != 0:
        sys.exit(f"menu_bar_idle: the program ended with {child.returncode}")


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

        def commands(path):
            shell = (f"mount -t tmpfs cdx-standins /usr/sbin && cp {tools}/* /usr/sbin/ && "
                     f"exec {path} --menu-bar --collector macos --probe-target {target}")
            probing = ["unshare", "--mount", "--propagation", "private", "ip", "netns", "exec",
                       lab.client, "/bin/sh", "-c", shell]
            idle = ["unshare", "-rn", path, "--menu-bar", "--collector", "linux"]
            return [idle, probing]

        programs = [("", program)] + ([(" (before)", before)] if before else [])
        argvs = [argv for _, path in programs for argv in commands(path)]

        # All at once, each in its own namespace; the host answers on this
        # loop while the measurement sleeps in a thread.
        def measure():
            runs = [subprocess.Popen(argv, env=environment, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL) for argv in argvs]
            time.sleep(WARM_UP)
            for run in runs:
                comm = open(f"/proc/{run.pid}/comm").read().strip()
                # corridex executes the window's program beside it, in the same process.
                if comm.lower() not in ("corridex", "corridex-window"):
                    sys.exit(f"menu_bar_idle: pid {run.pid} is {comm}, not the program")
            cpu = [cpu_seconds(run.pid) for run in runs]
            counts = [syns(m) for m in middles]
            time.sleep(60 * MINUTES)
            cpu = [(cpu_seconds(run.pid) - c) * 1000 / MINUTES for run, c in zip(runs, cpu)]
            counts = [(syns(m) - c) / MINUTES for m, c in zip(middles, counts)]
            for run in runs:
                stopped(run)
            return cpu, counts

        cpu, attempts = await loop.run_in_executor(None, measure)
        print(f"menu bar, default interval (60 s), {len(UPLINKS)} uplinks, one target")
        print(f"{'what':<56} {'CPU per minute':>15}")
        for index, (mark, _) in enumerate(programs):
            item_ms, probe_ms = cpu[2 * index], cpu[2 * index + 1]
            print(f"{'the item with nothing to probe (floor)' + mark:<56} {item_ms:>12.1f} ms")
            print(f"{'the item probing three uplinks' + mark:<56} {probe_ms:>12.1f} ms")
            print(f"{'difference: the probes' + mark:<56} {probe_ms - item_ms:>12.1f} ms")
        print("connection attempts per minute, per uplink and target"
              + (" (both programs)" if before else "") + ": "
              + ", ".join(f"{name} {count:g}" for name, count in zip(UPLINKS, attempts)))
    finally:
        lab.close()
        x.close()
        subprocess.run(["rm", "-rf", work])


asyncio.run(main())
