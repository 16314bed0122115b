#!/usr/bin/env python3
"""`corridex --json` under tight address-space limits while every tool
prints forever, and with tools that answer at once under limits 2 MiB
apart down to what the program needs to be loaded at all (where what runs
out is ICU's or the threads'): the result is valid JSON (the commands'
outcomes say what happened) or one line "corridex: out of memory" and
status 1, never an abort. The stand-in tools lie over /usr/sbin in a private mount namespace.
Needs root; skips otherwise."""
import json
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from root_checks import check, finish, require_root  # noqa: E402

program = sys.argv[1]
require_root("a private mount namespace")


def run_under(limit_mib, what):
    shell = (f"mount -t tmpfs cdx-printers /usr/sbin && cp {work}/* /usr/sbin/ && "
             f"ulimit -v {limit_mib * 1024} && exec {program} --json")
    result = subprocess.run(["unshare", "--mount", "--propagation", "private",
                             "/bin/sh", "-c", shell], capture_output=True,
                            env=dict(os.environ, CORRIDEX_COLLECTOR="macos"), timeout=120)
    if result.returncode == 0:
        try:
            json.loads(result.stdout)
            check(True, f"{what}: valid JSON")
        except ValueError:
            check(False, f"{what}: status 0 but no valid JSON")
    else:
        check(result.returncode == 1 and result.stderr == b"corridex: out of memory\n",
              f"{what}: status {result.returncode}, {result.stderr[-200:]!r}")


def loads_at_all(limit_mib):
    """Whether `--version` runs to its end: below that the kernel or the
    loader ends the program before it is running, which says nothing about
    it."""
    return subprocess.run(["/bin/sh", "-c", f"ulimit -v {limit_mib * 1024} && "
                           f"exec {program} --version"], capture_output=True).returncode == 0


def stand_ins(body):
    for tool in ("networksetup", "scutil", "route", "ifconfig"):
        with open(os.path.join(work, tool), "w") as f:
            f.write(f"#!/bin/sh\n{body}\n")
        os.chmod(os.path.join(work, tool), 0o755)


work = tempfile.mkdtemp(prefix="corridex-memory-")
try:
    for printer in ("exec cat /dev/zero", "exec yes"):
        stand_ins(printer)
        for limit_mib in (150, 200, 300, 450):
            run_under(limit_mib, f"'{printer}' under ulimit -v {limit_mib} MiB")
    stand_ins("exit 0")
    lowest = next((limit for limit in range(4, 200, 2) if loads_at_all(limit)), None)
    check(lowest is not None, "--version runs under some ulimit -v below 200 MiB")
    for limit_mib in range(lowest, lowest + 100, 2) if lowest is not None else ():
        run_under(limit_mib, f"tools answering at once under ulimit -v {limit_mib} MiB")
finally:
    subprocess.run(["rm", "-rf", work])

finish()
