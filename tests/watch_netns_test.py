#!/usr/bin/env python3
"""`corridex --watch --json` inside a network namespace of the test's own:
each change of the namespace's links or addresses gives one new scan, a
burst gives at most two, quiet gives none, and SIGTERM ends it with status 0
and no process left. Needs root (to make the namespace); skips otherwise."""
import json
import os
import queue
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

SKIP = 77
program = sys.argv[1]


def skip(reason):
    print(f"skipped: {reason}")
    sys.exit(SKIP)


if os.geteuid() != 0:
    skip("creating network namespaces needs root; run as root (CI does)")
if subprocess.run(["ip", "-V"], capture_output=True).returncode != 0:
    skip("the ip command (iproute2) is missing")

ns = f"cdx-watch-{os.getpid()}"
if subprocess.run(["ip", "netns", "add", ns], capture_output=True).returncode != 0:
    skip("this machine does not allow new network namespaces")


def ip(*args, stdin=None):
    subprocess.run(["ip", "-n", ns, *args], check=True, input=stdin, text=True)


failures = []


def check(condition, what):
    print(("ok:   " if condition else "FAIL: ") + what)
    if not condition:
        failures.append(what)


watch = None
try:
    watch = subprocess.Popen(["ip", "netns", "exec", ns, program, "--watch", "--json"],
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    lines = queue.Queue()

    def read():
        for line in watch.stdout:
            lines.put((time.monotonic(), line))

    threading.Thread(target=read, daemon=True).start()

    def scans_within(seconds):
        """The scans printed within the given time from now."""
        got = []
        end = time.monotonic() + seconds
        while (left := end - time.monotonic()) > 0:
            try:
                got.append(lines.get(timeout=left))
            except queue.Empty:
                break
        return got

    first = scans_within(15)
    check(len(first) == 1, f"one scan at start (got {len(first)})")
    if first:
        document = json.loads(first[0][1])
        check(len(document["cards"]) == 7, "the line is a whole scan")

    started = time.monotonic()
    ip("link", "add", "veth-a", "type", "veth", "peer", "name", "veth-b")
    ip("link", "set", "veth-a", "up")
    got = scans_within(2.5)
    check(len(got) == 1, f"a new veth pair, one end up: one scan within 2.5 s (got {len(got)})")
    if got:
        print(f"      change to scan: {got[0][0] - started:.3f} s")
    got = scans_within(1.0)
    check(len(got) == 0, f"...and no second one (got {len(got)})")

    batch = "".join(f"addr add 10.77.{i}.1/24 dev veth-a\n" for i in range(50))
    ip("-batch", "-", stdin=batch)
    got = scans_within(3.0)
    check(1 <= len(got) <= 2, f"50 address changes in a burst: at most two scans (got {len(got)})")

    got = scans_within(3.0)
    check(len(got) == 0, f"no change for 3 s: no scan (got {len(got)})")

    # A route alone, no link or address: the monitor must hear route
    # messages too.
    ip("route", "add", "10.78.0.0/16", "dev", "veth-a")
    got = scans_within(2.5)
    check(len(got) == 1, f"a route added alone: one scan (got {len(got)})")
    ip("route", "del", "10.78.0.0/16", "dev", "veth-a")
    got = scans_within(2.5)
    check(len(got) == 1, f"a route deleted alone: one scan (got {len(got)})")

    # No busy loop while a scan is due or the network is quiet.
    ticks = os.sysconf("SC_CLK_TCK")
    with open(f"/proc/{watch.pid}/stat") as f:
        before = sum(int(field) for field in f.read().split(")")[1].split()[11:13])
    ip("link", "set", "veth-a", "down")
    scans_within(2.0)
    with open(f"/proc/{watch.pid}/stat") as f:
        after = sum(int(field) for field in f.read().split(")")[1].split()[11:13])
    check((after - before) / ticks < 0.5, f"CPU over a change and 2 s: {(after - before) / ticks:.2f} s")

    watch.send_signal(signal.SIGTERM)
    try:
        status = watch.wait(timeout=5)
    except subprocess.TimeoutExpired:
        status = None
    check(status == 0, f"SIGTERM ends it with status 0 (got {status})")
    left = subprocess.run(["ip", "netns", "pids", ns], capture_output=True, text=True).stdout.split()
    check(not left, f"no process left in the namespace (got {left})")
    errors = watch.stderr.read()
    check(errors == "", f"nothing on standard error (got {errors!r})")

    # SIGTERM while a command hangs: a stand-in scutil that sleeps, put over
    # /usr/sbin in a mount namespace of the watch's own (never on the system).
    standin_dir = tempfile.mkdtemp(prefix="cdx-standin-")
    standin = os.path.join(standin_dir, "scutil")
    with open(standin, "w") as f:
        f.write("#!/bin/sh\nexec /bin/sleep 30\n")
    os.chmod(standin, 0o755)
    script = (f"mount -t tmpfs cdx-standins /usr/sbin && cp {standin} /usr/sbin/scutil && "
              f"exec {program} --watch --report")
    watch = subprocess.Popen(["unshare", "--mount", "--propagation", "private", "ip", "netns",
                              "exec", ns, "/bin/sh", "-c", script],
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    deadline = time.monotonic() + 5
    def namespace_commands():
        pids = subprocess.run(["ip", "netns", "pids", ns], capture_output=True,
                              text=True).stdout.split()
        names = []
        for pid in pids:
            try:
                with open(f"/proc/{pid}/comm") as f:
                    names.append(f.read().strip())
            except OSError:
                pass
        return names

    while time.monotonic() < deadline and "sleep" not in namespace_commands():
        time.sleep(0.05)
    time.sleep(0.2)
    signalled = time.monotonic()
    watch.send_signal(signal.SIGTERM)
    try:
        status = watch.wait(timeout=5)
    except subprocess.TimeoutExpired:
        status = None
    took = time.monotonic() - signalled
    check(status == 0, f"SIGTERM during a hung command: status 0 (got {status})")
    check(took < 2, f"...at once, not at the 10 s limit ({took:.3f} s)")
    check(watch.stdout.read() == "", "...and the cancelled scan is not printed")
    left = subprocess.run(["ip", "netns", "pids", ns], capture_output=True, text=True).stdout.split()
    check(not left, f"...and the hung command is gone (got {left})")
    shutil.rmtree(standin_dir, ignore_errors=True)
finally:
    if watch is not None and watch.poll() is None:
        watch.kill()
        watch.wait()
    for pid in subprocess.run(["ip", "netns", "pids", ns], capture_output=True,
                              text=True).stdout.split():
        os.kill(int(pid), signal.SIGKILL)
    subprocess.run(["ip", "netns", "del", ns], capture_output=True)

sys.exit(1 if failures else 0)
