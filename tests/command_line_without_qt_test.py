#!/usr/bin/env python3
"""The command-line program carries no window toolkit and no OpenSSL; the
window program beside it has Qt; OpenSSL is in the tunnel's TLS library
alone, which the window's and the tunnel's programs load when a tunnel
first needs it, so neither links it. Read two ways on Linux: the shared
objects the dynamic linker resolves for each executable (ldd), and the
files a running `--watch` has mapped after its first scan (/proc/PID/maps),
which would show a library loaded later too. The same patterns must find Qt
in the window program and OpenSSL in the TLS library, or the check proves
nothing.

Usage: command_line_without_qt_test.py CORRIDEX CORRIDEX_WINDOW CORRIDEX_TUNNEL TLS_LIBRARY"""
import os
import re
import subprocess
import sys

program, window, tunnel, tls = sys.argv[1:5]
# Qt's libraries, X11's and its protocol's, OpenGL's and the font stack Qt
# Gui brings in.
TOOLKIT = re.compile(r"/lib(Qt6\w*|X11|X11-xcb|xcb\w*|GL\w*|EGL|xkbcommon\w*|fontconfig|freetype)"
                     r"\.so[.\d]*\b")
OPENSSL = re.compile(r"/lib(ssl|crypto)\.so[.\d]*\b")
faults = []


def toolkit_in(text, pattern=TOOLKIT):
    return sorted(set(match.group(1) for match in pattern.finditer(text)))


def linked(executable):
    return subprocess.run(["ldd", executable], check=True, capture_output=True, text=True).stdout


found = toolkit_in(linked(window))
if not {"Qt6Core", "Qt6Widgets"} <= set(found):
    faults.append(f"the check finds no Qt Core and Widgets in the window program ({found})")
found = toolkit_in(linked(tls), OPENSSL)
if found != ["crypto", "ssl"]:
    faults.append(f"the check finds no OpenSSL in the tunnel's TLS library ({found})")
for name, executable in (("window", window), ("tunnel's", tunnel)):
    if toolkit_in(linked(executable), OPENSSL):
        faults.append(f"the {name} program links OpenSSL itself")
if toolkit_in(linked(tunnel)):
    faults.append(f"the tunnel's program links {', '.join(toolkit_in(linked(tunnel)))}")
found = toolkit_in(linked(program)) + toolkit_in(linked(program), OPENSSL)
if found:
    faults.append(f"the command-line program links {', '.join(found)}")

# A running watch, once its first scan is out: what it has mapped.
watch = subprocess.Popen([program, "--watch", "--json"], stdout=subprocess.PIPE,
                         stderr=subprocess.DEVNULL, env=dict(os.environ, CORRIDEX_COLLECTOR="linux"))
try:
    first = watch.stdout.readline()
    with open(f"/proc/{watch.pid}/maps") as f:
        maps = f.read()
finally:
    watch.terminate()
    watch.wait()
if not first.startswith(b"{"):
    faults.append(f"the watch printed no scan ({first!r})")
found = toolkit_in(maps) + toolkit_in(maps, OPENSSL)
if found:
    faults.append(f"the running watch has mapped {', '.join(found)}")

for fault in faults:
    print(f"FAIL: {fault}")
sys.exit(1 if faults else 0)
