#!/usr/bin/env python3
"""`corridex --tunnel` keeps its relay password to itself (needs root, skips
otherwise): run as an unprivileged user with the password in
CORRIDEX_RELAY_PASSWORD and a stand-in ip(8) laid over the real one in a
private mount namespace, the tunnel is not dumpable (its /proc files are
root's, as the kernel makes them for such a process, where another process
of that user has its own), has no core file size, no longer shows the
password in its environment block, and starts ip children whose
environments lack it. Traffic goes only to loopback."""
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from root_checks import check, finish, require_root, skip  # noqa: E402

program = sys.argv[1]
require_root("a private mount namespace and another user")
if not shutil.which("setpriv") or not shutil.which("unshare"):
    skip("setpriv and unshare (util-linux) are needed")
NOBODY = 65534
PASSWORD = "pw-" + os.urandom(8).hex()
ca = os.path.join(os.path.dirname(os.path.abspath(__file__)), "certificates", "loopback-ca.pem")

work = tempfile.mkdtemp(prefix="cdx-secrets-")
os.chmod(work, 0o777)
log = os.path.join(work, "children")
standin = os.path.join(work, "ip")
with open(standin, "w") as f:
    # Each run appends its environment, then the line "--"; it shows no
    # endpoints and adds none.
    f.write(f"#!/bin/sh\nenv >> {log}\necho -- >> {log}\n"
            "[ \"$3\" = show ] && exit 0\necho 'Error: stand-in' >&2\nexit 2\n")
os.chmod(standin, 0o755)
shutil.copy(ca, os.path.join(work, "ca.pem"))
os.chmod(os.path.join(work, "ca.pem"), 0o644)


def as_nobody(*command):
    return ["setpriv", f"--reuid={NOBODY}", f"--regid={NOBODY}", "--clear-groups", *command]


# The real ip is where the tunnel looks for it (/usr/sbin/ip or a link to it).
ip = os.path.realpath("/usr/sbin/ip" if os.path.exists("/usr/sbin/ip") else "/bin/ip")
tunnel_command = as_nobody(program, "--tunnel", "--mode", "mptcp", "--uplink", "lo",
                           "--relay", "127.0.0.1:9", "--relay-user", "u",
                           "--relay-ca", os.path.join(work, "ca.pem"), "--listen", "127.0.0.1:0")
shell = f"mount --bind {standin} {ip} && exec \"$@\""
environment = dict(os.environ, CORRIDEX_RELAY_PASSWORD=PASSWORD)
tunnel = subprocess.Popen(["unshare", "--mount", "--propagation", "private", "sh", "-c", shell,
                           "sh", *tunnel_command], env=environment, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, text=True)
# A process of the same user that holds no secret, to compare with.
plain = subprocess.Popen(as_nobody("sleep", "30"))
try:
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline and tunnel.poll() is None and not (
            os.path.exists(log) and open(log).read().count("--\n") >= 2):
        time.sleep(0.05)
    check(tunnel.poll() is None, "the tunnel runs as another user")
    # Through unshare and sh, each exec'd: the pid stays the tunnel's.
    pid = tunnel.pid
    with open(f"/proc/{pid}/status") as f:
        uid_line = next(line for line in f if line.startswith("Uid:"))
    check(uid_line.split()[1] == str(NOBODY), f"it runs as uid {NOBODY}: {uid_line.strip()}")
    check(os.stat(f"/proc/{plain.pid}/status").st_uid == NOBODY,
          "a process of that user that did nothing has its /proc files as its own")
    check(os.stat(f"/proc/{pid}/status").st_uid == 0,
          "the tunnel's /proc files are root's: it is not dumpable")
    with open(f"/proc/{pid}/limits") as f:
        core = next(line for line in f if line.startswith("Max core file size")).split()
    check(core[4:6] == ["0", "0"], f"its core file size is 0: {' '.join(core)}")
    with open(f"/proc/{pid}/environ", "rb") as f:
        block = f.read()
    check(PASSWORD.encode() not in block, "its environment block no longer shows the password")
    children = open(log).read() if os.path.exists(log) else ""
    runs = children.count("--\n")
    check(runs >= 1, f"it ran ip {runs} times")
    check("PATH=" in children, "the children were given an environment")
    check(PASSWORD not in children and "CORRIDEX_RELAY_PASSWORD" not in children,
          "none of them had the password in it")
finally:
    plain.kill()
    plain.wait()
    if tunnel.poll() is None:
        tunnel.terminate()
    out, err = tunnel.communicate(timeout=20)
    check(PASSWORD not in out + err, "nor did its output")
    shutil.rmtree(work, ignore_errors=True)
finish()
