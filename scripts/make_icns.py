#!/usr/bin/env python3
"""Renders main/packaging/corridex.svg at the sizes of a macOS icon and packs
them as PNG entries of an .icns file (main/packaging/corridex.icns, which is
committed, so that a Mac build needs no SVG renderer). Needs rsvg-convert
(Debian's librsvg2-bin)."""
import os
import struct
import subprocess
import sys
import tempfile

root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
svg = os.path.join(root, "main", "packaging", "corridex.svg")
icns = os.path.join(root, "main", "packaging", "corridex.icns")
# The icon family's PNG entry types and their pixel sizes: each point size
# at 1x, and the @2x entries Retina displays take (ic11 16@2x, ic12 32@2x,
# ic13 128@2x, ic14 256@2x, ic10 512@2x), as iconutil writes an iconset.
entries = [(b"icp4", 16), (b"ic11", 32), (b"icp5", 32), (b"ic12", 64), (b"icp6", 64),
           (b"ic07", 128), (b"ic13", 256), (b"ic08", 256), (b"ic14", 512), (b"ic09", 512),
           (b"ic10", 1024)]

chunks = []
with tempfile.TemporaryDirectory() as folder:
    for kind, size in entries:
        png = os.path.join(folder, f"{size}.png")
        subprocess.run(["rsvg-convert", "-w", str(size), "-h", str(size), svg, "-o", png],
                       check=True)
        with open(png, "rb") as f:
            data = f.read()
        chunks.append(kind + struct.pack(">I", len(data) + 8) + data)
body = b"".join(chunks)
with open(icns, "wb") as f:
    f.write(b"icns" + struct.pack(">I", len(body) + 8) + body)
print(f"wrote {os.path.relpath(icns, root)} ({len(body) + 8} bytes)", file=sys.stderr)
