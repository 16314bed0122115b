#!/usr/bin/env python3
"""SIGINT and SIGTERM to the one-shot modes and to the window while every
tool hangs with children of its own: no process is left, `--json` and
`--report` exit with 128 + the signal's number, the window with 0. The
stand-in tools lie over /usr/sbin in a private mount namespace. Needs root;
skips otherwise."""
import os
import signal
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from root_checks import check, finish, require_root  # noqa: E402
import time

program = sys.argv[1]
# Built without the window (-DCORRIDEX_WITH_WINDOW=OFF) it has only its stand-in.
has_window = len(sys.argv) < 3 or sys.argv[2] != "--without-window"
require_root("a private mount namespace")

TAG = f"31{os.getpid() % 1000:03d}7"  # the hung children's sleep, to find them


def leftovers():
    """Processes still sleeping with the test's tag, by pid."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/cmdline", "rb") as f:
                words = f.read().split(b"\0")
        except OSError:
            continue
        if len(words) >= 2 and words[0].endswith(b"sleep") and words[1] == TAG.encode():
            found.append(int(entry))
    return found


work = tempfile.mkdtemp(prefix="corridex-signals-")
hung = f"#!/bin/sh\nfor i in 1 2 3 4 5; do sleep {TAG} & done\nexec sleep {TAG}\n"
for tool in ("networksetup", "scutil", "route", "ifconfig"):
    with open(os.path.join(work, tool), "w") as f:
        f.write(hung)
    os.chmod(os.path.join(work, tool), 0o755)

cases = [
    ("--json", signal.SIGTERM, 128 + signal.SIGTERM, {}),
    ("--report", signal.SIGINT, 128 + signal.SIGINT, {}),
]
if has_window:
    cases += [
        ("", signal.SIGTERM, 0, {"QT_QPA_PLATFORM": "offscreen"}),
        ("", signal.SIGINT, 0, {"QT_QPA_PLATFORM": "offscreen"}),
    ]
try:
    for options, sig, status, extra in cases:
        what = f"{options or 'the window'} on {signal.Signals(sig).name}"
        env = dict(os.environ, CORRIDEX_COLLECTOR="macos", **extra)
        shell = (f"mount -t tmpfs cdx-hung /usr/sbin && cp {work}/* /usr/sbin/ && "
                 f"exec {program} {options}")
        child = subprocess.Popen(["unshare", "--mount", "--propagation", "private",
                                  "/bin/sh", "-c", shell], env=env,
                                 stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        deadline = time.monotonic() + 10
        while len(leftovers()) < 20 and time.monotonic() < deadline:
            time.sleep(0.05)
        check(len(leftovers()) >= 20, f"{what}: the hung tools and their children run")
        child.send_signal(sig)
        try:
            code = child.wait(timeout=10)
        except subprocess.TimeoutExpired:
            child.kill()
            code = child.wait()
        check(code == status, f"{what}: exit status {status} ({code})")
        time.sleep(0.2)
        left = leftovers()
        check(not left, f"{what}: no process left ({len(left)})")
        for pid in left:
            os.kill(pid, signal.SIGKILL)
finally:
    for pid in leftovers():
        os.kill(pid, signal.SIGKILL)
    subprocess.run(["rm", "-rf", work])

finish()
