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
corridex = os.path.join(build, "bench", "startup_corridex")
programs = {
    # The five commands answered at once from recorded macOS output: the
    # application's own start-up.
    "corridex": [corridex, "--recorded"],
    # The same with this machine's real tools, whose run time is theirs.
    "corridex+tools": [corridex],
    # The commands answer after the time the tools take on a Mac.
    "corridex+mac": [corridex, "--mac-latency"],
    # As above, but ifconfig never answers.
    "corridex+hung": [corridex, "--hung-ifconfig"],
    "minimal": [os.path.join(build, "bench", "startup_minimal")],
}
env = dict(os.environ, QT_QPA_PLATFORM="offscreen")


def measure(command):
    started = time.time_ns()
    child = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=env)
    out = child.stdout.read()
    _, status, usage = os.wait4(child.pid, 0)
    child.returncode = os.waitstatus_to_exitcode(status)
    if child.returncode != 0:
        sys.exit(f"{command} exited with {child.returncode}")
    cpu = (usage.ru_utime + usage.ru_stime) * 1000
    # ru_maxrss is in KiB on Linux and in bytes on macOS.
    rss_mib = usage.ru_maxrss / (1024 * 1024 if sys.platform == "darwin" else 1024)
    return (int(out) - started) / 1e6, rss_mib, cpu


results = {name: ([], [], []) for name in programs}
for name, path in programs.items():  # warm the page cache
    measure(path)
for _ in range(runs):
    for name, path in programs.items():
        for series, value in zip(results[name], measure(path)):
            series.append(value)

median = {name: tuple(statistics.median(series) for series in values)
          for name, values in results.items()}
print(f"runs: {runs} of each, in turn")
# CPU time (user and system, to exit) varies less than the wall-clock time
# on a busy or virtual machine; it is shown beside it.
print(f"{'program':<16} {'first frame (ms)':>17} {'peak RSS (MiB)':>15} {'CPU (ms)':>9}"
      f" {'ratios: frame, RSS, CPU':>24}")
floor = median["minimal"]
for name, (ms, rss, cpu) in median.items():
    ratios = f"{ms / floor[0]:.2f} {rss / floor[1]:.2f} {cpu / floor[2]:.2f}"
    print(f"{name:<16} {ms:>17.1f} {rss:>15.1f} {cpu:>9.1f} {ratios:>24}")
