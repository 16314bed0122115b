"""The rooms' one-way rule, read from the sources and the build files.

Every project include outside tests/ names its room ("scanner/scan_pipeline.h");
no room includes or links a room above it, nor a part of the tunnel a part
after it (TUNNEL_PARTS); no two files and no two rooms
include each other, directly or round a cycle; the rooms below the window use
no Qt at all, and app/ links Qt Core alone.
"""

import pathlib
import re
import subprocess
import sys

# Each room and the rooms it may use; the order of ARCHITECTURE.md.
ROOMS = {
    "system": set(),
    "scanner": {"system"},
    "probe": {"scanner", "system"},
    "tunnel": {"scanner", "system"},
    "report": {"tunnel", "probe", "scanner", "system"},
    "cli": {"report", "tunnel", "probe", "scanner", "system"},
    "app": {"report", "tunnel", "probe", "scanner", "system"},
    "ui": {"app", "report", "tunnel", "probe", "scanner", "system"},
    "menubar": {"app", "report", "tunnel", "probe", "scanner", "system"},
    "main": {"menubar", "app", "ui", "cli", "report", "tunnel", "probe", "scanner", "system"},
}
# The tunnel's parts, in its room: each uses only the parts before it, and
# tunnel/ itself (the loop) uses them all.
TUNNEL_PARTS = ["events", "local", "tls", "relay", "uplinks"]
# Consumers of every room: nothing includes them.
OUTSIDE = {"tests", "bench"}
WITHOUT_QT = {"system", "scanner", "probe", "tunnel", "report", "cli"}

INCLUDE = re.compile(r'^\s*#\s*include\s+([<"])([^>"]+)[>"]', re.M)


def sources(root):
    try:
        listed = subprocess.run(
            ["git", "ls-files", "--cached", "--others", "--exclude-standard", "*.cpp", "*.h", "*.h.in"],
            cwd=root, check=True, capture_output=True, text=True).stdout.split()
    except (OSError, subprocess.CalledProcessError):
        # Not a checkout: every source under the rooms, builds left out.
        listed = [str(path.relative_to(root)) for path in root.rglob("*")
                  if path.suffix in (".cpp", ".h") or path.name.endswith(".h.in")]
        listed = [name for name in listed
                  if name.split("/")[0] in ROOMS or name.split("/")[0] in OUTSIDE]
    return [name for name in listed if not name.startswith("tests/fixtures/")]


def tunnel_part(name):
    """"local" for tunnel/local/x.h; empty for the loop's own files."""
    parts = name.split("/")
    return parts[1] if len(parts) > 2 and parts[0] == "tunnel" else ""


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".").resolve()
    files = sources(root)
    known = set(files) | {name[:-3] for name in files if name.endswith(".h.in")}
    faults = []
    graph = {}
    for name in files:
        room = name.split("/")[0]
        if room not in ROOMS and room not in OUTSIDE:
            faults.append(f"{name}: not in a room ({', '.join(ROOMS)})")
            continue
        edges = graph.setdefault(name, set())
        for kind, target in INCLUDE.findall((root / name).read_text()):
            if kind == "<":
                if room in WITHOUT_QT and re.match(r"Q[A-Za-z]|qt", target):
                    faults.append(f"{name}: includes <{target}>, but {room}/ uses no Qt")
                continue
            if "/" not in target:
                if room not in OUTSIDE:
                    faults.append(f'{name}: bare include "{target}" (name its room)')
                continue
            if target not in known:
                continue  # a system header written with quotes
            used = target.split("/")[0]
            edges.add(target)
            if room in ROOMS and used != room and used not in ROOMS[room]:
                faults.append(f"{name}: {room}/ includes {target} from {used}/")
            if room == used == "tunnel" and tunnel_part(name) and not (
                    tunnel_part(target) in TUNNEL_PARTS[:TUNNEL_PARTS.index(tunnel_part(name)) + 1]):
                faults.append(f"{name}: tunnel/{tunnel_part(name)}/ includes {target}, "
                              f"not of a part before it ({', '.join(TUNNEL_PARTS)})")

    # No cycle between files, nor between rooms.
    rooms = {}
    for name, targets in graph.items():
        for target in targets:
            a, b = name.split("/")[0], target.split("/")[0]
            if a != b:
                rooms.setdefault(a, set()).add(b)
    for label, edges in (("file", graph), ("room", rooms)):
        state = {}

        def visit(node, path):
            state[node] = "open"
            for nxt in sorted(edges.get(node, ())):
                if state.get(nxt) == "open":
                    cycle = path[path.index(nxt):] + [nxt] if nxt in path else [node, nxt]
                    faults.append(f"{label} cycle: {' -> '.join(cycle)}")
                elif nxt not in state:
                    visit(nxt, path + [nxt])
            state[node] = "done"

        for node in sorted(edges):
            if node not in state:
                visit(node, [node])

    # Each room's libraries (one per folder: corridex_scanner_macos is
    # scanner/macos/) link only the rooms below it.
    for room, allowed in ROOMS.items():
        build = "\n".join(path.read_text() for path in sorted((root / room).rglob("CMakeLists.txt")))
        for library in set(re.findall(r"\bcorridex_([a-z_]+)\b", build)):
            used = library.split("_")[0]
            if used in (room, "warnings"):
                continue
            if used in ROOMS and used not in allowed:
                faults.append(f"{room}/ links corridex_{library}")
        qt = set(re.findall(r"Qt6::[A-Za-z]+", build))
        if room in WITHOUT_QT and qt:
            faults.append(f"{room}/CMakeLists.txt links {', '.join(sorted(qt))}")
        if room == "app" and qt != {"Qt6::Core"}:
            faults.append(f"app/CMakeLists.txt links {', '.join(sorted(qt))}, not Qt6::Core alone")

    # Each part's library links only the parts before it.
    for index, part in enumerate(TUNNEL_PARTS):
        path = root / "tunnel" / part / "CMakeLists.txt"
        if not path.exists():
            faults.append(f"tunnel/{part}/CMakeLists.txt is missing")
            continue
        build = path.read_text()
        for library in set(re.findall(r"\bcorridex_([a-z_]+)\b", build)):
            if library in (f"tunnel_{part}", "warnings"):
                continue
            if library == "tunnel" or (library.startswith("tunnel_") and
                                       library[len("tunnel_"):] not in TUNNEL_PARTS[:index]):
                faults.append(f"tunnel/{part}/CMakeLists.txt links corridex_{library}")
            elif library in ROOMS and library not in ROOMS["tunnel"]:
                faults.append(f"tunnel/{part}/CMakeLists.txt links corridex_{library}")
        if re.search(r"Qt6::", build):
            faults.append(f"tunnel/{part}/CMakeLists.txt links Qt")

    for fault in faults:
        print(fault)
    print(f"{len(files)} files read; {len(faults)} faults")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
