#!/usr/bin/env python3
"""Start-up time (process start to first frame painted) and peak resident
memory of the Corridex window beside a minimal Qt Widgets window, both under
the offscreen platform, run in turn; prints medians and the ratios."""
import os
import statistics
import subprocess
import sys
import time

build = sys.argv[1] if len(sys.argv) > 1 else "build-bench"
runs = int(sys.argv[2]) if len(sys.argv) > 2 else 15
programs = {
    "corridex": os.path.join(build, "bench", "startup_corridex"),
    "minimal": os.path.join(build, "bench", "startup_minimal"),
}
env = dict(os.environ, QT_QPA_PLATFORM="offscreen")


def measure(path):
    started = time.time_ns()
    child = subprocess.Popen([path], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=env)
    out = child.stdout.read()
    _, status, usage = os.wait4(child.pid, 0)
    child.returncode = os.waitstatus_to_exitcode(status)
    if child.returncode != 0:
        sys.exit(f"{path} exited with {child.returncode}")
    return (int(out) - started) / 1e6, usage.ru_maxrss / 1024


results = {name: ([], []) for name in programs}
for name, path in programs.items():  # warm the page cache
    measure(path)
for _ in range(runs):
    for name, path in programs.items():
        ms, rss = measure(path)
        results[name][0].append(ms)
        results[name][1].append(rss)

median = {name: (statistics.median(t), statistics.median(m)) for name, (t, m) in results.items()}
print(f"runs: {runs} of each, in turn")
print(f"{'program':<10} {'first frame (ms)':>17} {'peak RSS (MiB)':>15}")
for name, (ms, rss) in median.items():
    print(f"{name:<10} {ms:>17.1f} {rss:>15.1f}")
time_ratio = median["corridex"][0] / median["minimal"][0]
rss_ratio = median["corridex"][1] / median["minimal"][1]
print(f"ratio      {time_ratio:>17.2f} {rss_ratio:>15.2f}")
