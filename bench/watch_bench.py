#!/usr/bin/env python3
"""The watch's reaction time and idle cost, in a network namespace of its own
(needs root). From an address added in the namespace to the new scan's line
on standard output, over several changes: median and maximum, with the
debounce's share (the 500 ms quiet time after the burst's last message)
shown apart. Then the CPU time the watch uses over 10 s with no change, from
the kernel's per-thread run-time counters (/proc/PID/task/*/schedstat, ns)."""
import glob
import os
import statistics
import subprocess
import sys
import time

program = sys.argv[1] if len(sys.argv) > 1 else "build-bench/main/corridex"
changes = int(sys.argv[2]) if len(sys.argv) > 2 else 10
if os.geteuid() != 0:
    sys.exit("watch_bench: needs root to make a network namespace")
ns = f"cdx-watch-bench-{os.getpid()}"
subprocess.run(["ip", "netns", "add", ns], check=True)
watch = None
try:
    subprocess.run(["ip", "-n", ns, "link", "add", "bench0", "type", "veth", "peer", "name", "bench1"], check=True)
    subprocess.run(["ip", "-n", ns, "link", "set", "bench0", "up"], check=True)
    watch = subprocess.Popen(["ip", "netns", "exec", ns, program, "--watch", "--json"],
                             stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    watch.stdout.readline()  # the scan at start
    time.sleep(1.0)
    delays = []
    for i in range(changes):
        started = time.monotonic()
        subprocess.run(["ip", "-n", ns, "addr", "add", f"10.88.{i}.1/24", "dev", "bench0"],
                       check=True)
        watch.stdout.readline()
        delays.append(time.monotonic() - started)
        time.sleep(0.7)
    debounce = 0.5
    median, longest = statistics.median(delays), max(delays)
    print(f"changes: {changes}")
    print(f"change to new scan: median {median * 1000:.1f} ms, maximum {longest * 1000:.1f} ms")
    print(f"  of which the debounce's quiet time: {debounce * 1000:.0f} ms; beyond it: "
          f"median {(median - debounce) * 1000:.1f} ms, maximum {(longest - debounce) * 1000:.1f} ms")

    def cpu_ns():
        total = 0
        for path in glob.glob(f"/proc/{watch.pid}/task/*/schedstat"):
            with open(path) as f:
                total += int(f.read().split()[0])
        return total

    before = cpu_ns()
    time.sleep(10)
    after = cpu_ns()
    print(f"CPU time over 10 s with no change: {(after - before) / 1e6:.3f} ms")
finally:
    if watch is not None:
        watch.terminate()
        watch.wait()
    subprocess.run(["ip", "netns", "del", ns], capture_output=True)
