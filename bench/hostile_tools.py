#!/usr/bin/env python3
"""The built program against hostile tools (needs root): stand-in tools are
put over /usr/sbin (which /sbin points into on Debian) in a private mount
namespace of each run, never on the system. Prints, per case, the time, the
peak resident memory, the exit status and whether standard output is valid
JSON."""
import json
import os
import subprocess
import sys
import tempfile
import time

program = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build-bench/main/corridex")
if os.geteuid() != 0:
    sys.exit("hostile_tools: needs root for a private mount namespace")

TOOLS = ["networksetup", "route", "scutil", "ifconfig"]
cases = [
    # what, the stand-in's script for networksetup (the others print nothing), ulimit -v in KiB
    ("networksetup prints forever", "exec /usr/bin/yes", None),
    ("networksetup prints 2 GiB under ulimit -v 1 GiB", "exec head -c 2147483648 /dev/zero", 1 << 20),
    ("networksetup prints 1 GiB of random bytes", "exec head -c 1073741824 /dev/urandom", None),
    ("networksetup never answers", "exec sleep 60", None),
]

print(f"{'case':<52} {'time (s)':>9} {'peak RSS (MiB)':>15} {'status':>7} {'JSON':>6}")
for what, script, vlimit in cases:
    with tempfile.TemporaryDirectory(prefix="cdx-hostile-") as folder:
        for tool in TOOLS:
            with open(os.path.join(folder, tool), "w") as f:
                f.write("#!/bin/sh\n" + (script if tool == "networksetup" else "true") + "\n")
            os.chmod(os.path.join(folder, tool), 0o755)
        limit = f"ulimit -v {vlimit}; " if vlimit else ""
        shell = (f"mount -t tmpfs cdx-hostile /usr/sbin && cp {folder}/* /usr/sbin/ && "
                 f"{limit}exec {program} --json")
        # A small, fresh process starts the program and reports its peak
        # memory: a child's figure includes what its parent held when it
        # forked, so this one must hold nothing.
        output = os.path.join(folder, "out.json")
        measure = ("import os,sys,time\n"
                   "t=time.monotonic()\n"
                   f"fd=os.open({output!r},os.O_WRONLY|os.O_CREAT|os.O_TRUNC)\n"
                   "pid=os.fork()\n"
                   "if pid==0:\n"
                   " os.dup2(fd,1)\n"
                   f" os.execvp('unshare',['unshare','--mount','--propagation','private','/bin/sh','-c',{shell!r}])\n"
                   "_,s,u=os.wait4(pid,0)\n"
                   "print(time.monotonic()-t,u.ru_maxrss,os.waitstatus_to_exitcode(s))\n")
        took, rss, status = subprocess.run([sys.executable, "-c", measure], capture_output=True,
                                           text=True, check=True).stdout.split()
        try:
            with open(output, "rb") as f:
                json.load(f)
            valid = "valid"
        except ValueError:
            valid = "broken"
        print(f"{what:<52} {float(took):>9.2f} {int(rss) / 1024:>15.1f} {status:>7} {valid:>6}")
