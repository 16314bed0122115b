#!/usr/bin/env python3
"""`corridex --tunnel` on a 40-column terminal (a pseudo-terminal of that
size): each redraw of its status line fits in the width, so none wraps, and
after SIGTERM the last thing written is the "stopped" line, with no status
line after it. The relay is a closed loopback port; nothing leaves loopback."""
import fcntl
import os
import pty
import select
import signal
import socket
import struct
import subprocess
import sys
import termios
import time

program = sys.argv[1]
failures = []


def check(condition, what):
    print(("ok:   " if condition else "FAIL: ") + what)
    if not condition:
        failures.append(what)


closed = socket.socket()
closed.bind(("127.0.0.1", 0))
relay = f"127.0.0.1:{closed.getsockname()[1]}"  # bound, never listening: refused
ca = os.path.join(os.path.dirname(os.path.abspath(__file__)), "certificates", "loopback-ca.pem")
# The system's own name for it: lo on Linux, lo0 on a Mac.
loopback = next(name for _, name in socket.if_nameindex() if name.startswith("lo"))
primary, secondary = pty.openpty()
fcntl.ioctl(secondary, termios.TIOCSWINSZ, struct.pack("HHHH", 24, 40, 0, 0))
tunnel = subprocess.Popen([program, "--tunnel", "--relay", relay, "--relay-ca", ca, "--relay-user", "u",
                           "--uplink", loopback, "--uplink", loopback, "--listen", "127.0.0.1:0"],
                          stdin=secondary, stdout=secondary, stderr=secondary,
                          env=dict(os.environ, CORRIDEX_RELAY_PASSWORD="x"))
os.close(secondary)
written = b""


def read_for(seconds, enough=lambda: False):
    global written
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline and not enough():
        ready, _, _ = select.select([primary], [], [], 0.1)
        if ready:
            try:
                part = os.read(primary, 65536)
            except OSError:  # the other end closed
                return
            if not part:
                return
            written += part


# Two redraws with text after them, however slow a loaded machine is to start it.
read_for(15, lambda: written.count(b"\r\x1b[K") >= 3)
tunnel.send_signal(signal.SIGTERM)
read_for(3)
tunnel.wait(timeout=10)
text = written.decode(errors="replace").replace("\r\n", "\n")
draws = [piece.split("\n")[-1] for piece in text.split("\r\x1b[K")[1:]]
drawn = [d for d in draws if d]
check(len(drawn) >= 2, f"the status line is drawn each second: {len(drawn)} times")
check(all(len(d) < 40 for d in drawn), f"each within 39 columns: {[len(d) for d in drawn]}")
check(any(d.endswith("…") for d in drawn), f"cut where it is longer: {drawn[:1]}")
check(text.rstrip("\n").endswith("every connection ended"), f"stopped is the last line: {text[-120:]!r}")
print(f"{len(failures)} failed")
sys.exit(1 if failures else 0)
