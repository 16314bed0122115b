#!/usr/bin/env python3
"""Start-up, each figure beside its floor from the same run.

The window: process start to first frame painted, peak resident memory and
CPU time of the Corridex window beside a minimal Qt Widgets window, under
the offscreen platform; and the minimal window in the application's dark
dress, which shows what the dress adds.

The command line (needs root, else skipped saying why): `corridex
--version` beside /bin/true, and `corridex --json` with the Mac's five
commands answering at once beside a shell script that runs the same
stand-ins as concurrently as the program does and prints what they print.
The stand-ins are put over /usr/sbin (which /sbin points into on Debian) in
a private mount namespace, never on the system; that part runs in a child
of this script inside it (--inside).

Usage: startup.py [--command-line] [BUILD [RUNS [BEFORE_BUILD]]];
BEFORE_BUILD, another build of the benchmarks (an earlier commit's), is
measured in the same turns, its rows marked "(before)". --command-line
measures the command line's rows alone, so that BEFORE_BUILD needs only
main/corridex. Prints medians and the ratios to each block's floor."""
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time


def measure(command, env, timed_by_output):
    started = time.time_ns()
    child = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=env)
    out = child.stdout.read()
    _, status, usage = os.wait4(child.pid, 0)
    ended = time.time_ns()
    code = os.waitstatus_to_exitcode(status)
    if code != 0:
        sys.exit(f"{command} exited with {code}")
    cpu = (usage.ru_utime + usage.ru_stime) * 1000
    # ru_maxrss is in KiB on Linux and in bytes on macOS.
    rss_mib = usage.ru_maxrss / (1024 * 1024 if sys.platform == "darwin" else 1024)
    # The window's programs print the time of their first frame; the
    # command line's are timed to their exit.
    finished = int(out) if timed_by_output else ended
    return (finished - started) / 1e6, rss_mib, cpu


def medians(programs, runs, env, timed_by_output):
    results = {name: ([], [], []) for name in programs}
    for command in programs.values():  # warm the page cache
        measure(command, env, timed_by_output)
    for _ in range(runs):
        for name, command in programs.items():
            for series, value in zip(results[name], measure(command, env, timed_by_output)):
                series.append(value)
    return {name: [statistics.median(series) for series in values]
            for name, values in results.items()}


def table(title, rows, floors, unit):
    print(f"\n{title}")
    print(f"{'program':<34} {unit:>17} {'peak RSS (MiB)':>15} {'CPU (ms)':>9}"
          f" {'ratios: time, RSS, CPU':>24}")
    for name, (ms, rss, cpu) in rows.items():
        floor = rows[floors(name)]
        ratios = f"{ms / floor[0]:.2f} {rss / floor[1]:.2f} {cpu / floor[2]:.2f}"
        print(f"{name:<34} {ms:>17.1f} {rss:>15.1f} {cpu:>9.1f} {ratios:>24}")


# The Mac's five commands (scanner/macos/mac_tools.cpp): the port listing
# and then the power query it names, beside the three others.
STAND_INS = ["networksetup", "route", "scutil", "ifconfig"]
CONCURRENT = """#!/bin/sh
/sbin/route -n get default &
/usr/sbin/scutil --dns &
/sbin/ifconfig &
/usr/sbin/networksetup -listallhardwareports
/usr/sbin/networksetup -getairportpower en0
wait
"""


def command_line_rows(builds, runs):
    """In a private mount namespace: the stand-ins over /usr/sbin."""
    folder = tempfile.mkdtemp(prefix="cdx-startup-")
    for tool in STAND_INS:
        with open(os.path.join(folder, tool), "w") as f:
            f.write("#!/bin/sh\nexit 0\n")
        os.chmod(os.path.join(folder, tool), 0o755)
    concurrent = os.path.join(folder, "concurrent.sh")
    with open(concurrent, "w") as f:
        f.write(CONCURRENT)
    os.chmod(concurrent, 0o755)
    subprocess.run(["mount", "-t", "tmpfs", "cdx-startup", "/usr/sbin"], check=True)
    for tool in STAND_INS:
        subprocess.run(["cp", os.path.join(folder, tool), "/usr/sbin/"], check=True)
    programs = {"/bin/true": ["/bin/true"]}
    for label, build in builds:
        programs[f"--version{label}"] = [os.path.join(build, "main", "corridex"), "--version"]
    programs["concurrent shell script"] = ["/bin/sh", concurrent]
    for label, build in builds:
        programs[f"--json{label}"] = [os.path.join(build, "main", "corridex"), "--json"]
    env = dict(os.environ, CORRIDEX_COLLECTOR="macos")
    return medians(programs, runs, env, False)


def main():
    if sys.argv[1:2] == ["--inside"]:
        builds = json.loads(sys.argv[3])
        print(json.dumps(command_line_rows(builds, int(sys.argv[2]))))
        return
    arguments = sys.argv[1:]
    command_line_only = arguments[:1] == ["--command-line"]
    if command_line_only:
        arguments = arguments[1:]
    build = arguments[0] if arguments else "build-bench"
    runs = int(arguments[1]) if len(arguments) > 1 else 15
    builds = [("", build)]
    if len(arguments) > 2:
        builds.append((" (before)", arguments[2]))
    print(f"runs: {runs} of each, in turn")
    if not command_line_only:
        window_rows(build, builds, runs)
    command_line_table(builds, runs)


def window_rows(build, builds, runs):
    programs = {"minimal": [os.path.join(build, "bench", "startup_minimal")],
                "minimal, the window's libraries": [os.path.join(build, "bench",
                                                                "startup_minimal_linked")],
                "minimal, Fusion style": [os.path.join(build, "bench", "startup_dressed"), "--fusion"],
                "minimal, dark dress": [os.path.join(build, "bench", "startup_dressed")]}
    for label, folder in builds:
        corridex = os.path.join(folder, "bench", "startup_corridex")
        # The five commands answered at once from recorded macOS output:
        # the application's own start-up.
        programs[f"corridex{label}"] = [corridex, "--recorded"]
        # The commands answer after the time the tools take on a Mac.
        programs[f"corridex+mac{label}"] = [corridex, "--mac-latency"]
        # As above, but ifconfig never answers.
        programs[f"corridex+hung{label}"] = [corridex, "--hung-ifconfig"]
    window = medians(programs, runs, dict(os.environ, QT_QPA_PLATFORM="offscreen"), True)
    # CPU time (user and system, to exit) varies less than the wall-clock
    # time on a busy or virtual machine; it is shown beside it.
    table("The window (offscreen), to its first frame", window, lambda name: "minimal",
          "first frame (ms)")


def command_line_table(builds, runs):
    if os.geteuid() != 0:
        print("\nThe command line: skipped, needs root for a private mount namespace")
        return
    inside = subprocess.run(
        ["unshare", "--mount", "--propagation", "private", sys.executable, __file__, "--inside",
         str(runs), json.dumps([(label, os.path.abspath(folder)) for label, folder in builds])],
        check=True, capture_output=True, text=True).stdout
    rows = json.loads(inside)
    # Peak RSS is left out here: a child's figure starts from what this
    # script held when it forked, above what these programs use.
    for row in rows.values():
        row[1] = float("nan")
    table("The command line, to exit (the Mac's tools answering at once)", rows,
          lambda name: "/bin/true" if name.startswith("--version") or name == "/bin/true"
          else "concurrent shell script", "time (ms)")
    for label, folder in builds:
        loaded = subprocess.run(["ldd", os.path.join(folder, "main", "corridex")],
                                capture_output=True, text=True).stdout.strip().count("\n") + 1
        print(f"libraries the program loads{label}: {loaded} (ldd)")


main()
