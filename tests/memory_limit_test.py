#!/usr/bin/env python3
"""`corridex --json` under tight address-space limits while every tool
prints forever: the result is valid JSON (the commands' outcomes say what
happened) or one line "corridex: out of memory" and status 1, never an
abort. The stand-in tools lie over /usr/sbin in a private mount namespace.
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


work = tempfile.mkdtemp(prefix="corridex-memory-")
try:
    for printer in ("exec cat /dev/zero", "exec yes"):
        for tool in ("networksetup", "scutil", "route", "ifconfig"):
            with open(os.path.join(work, tool), "w") as f:
                f.write(f"#!/bin/sh\n{printer}\n")
            os.chmod(os.path.join(work, tool), 0o755)
        for limit_mib in (150, 200, 300, 450):
            what = f"'{printer}' under ulimit -v {limit_mib} MiB"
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
finally:
    subprocess.run(["rm", "-rf", work])

finish()
