#!/usr/bin/env python3
"""The Mac bundle's Info.plist template, read as macOS reads the built one:
a well-formed property list (a broken one leaves the bundle without its
keys) that launches as an agent and says why it uses the local network."""
import plistlib
import re
import sys

with open(sys.argv[1], encoding="utf-8") as f:
    # CMake fills ${VAR} in when it builds the bundle.
    text = re.sub(r"\$\{[A-Z_]+\}", "1.0", f.read())
plist = plistlib.loads(text.encode("utf-8"))
problems = []
if plist.get("LSUIElement") is not True:
    problems.append("LSUIElement is not true: menu-bar mode would show a Dock icon at login")
if not str(plist.get("NSLocalNetworkUsageDescription", "")).strip():
    problems.append("no NSLocalNetworkUsageDescription: macOS 15 denies local addresses silently")
for key in ("CFBundleExecutable", "CFBundleIdentifier", "LSMinimumSystemVersion", "CFBundleIconFile"):
    if key not in plist:
        problems.append(f"no {key}")
for problem in problems:
    print(problem)
print("Info.plist:", "ok" if not problems else f"{len(problems)} problems")
sys.exit(1 if problems else 0)
