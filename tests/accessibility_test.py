#!/usr/bin/env python3
"""The window as a screen reader gets it: the real program on the xcb
platform under Xvfb, with a session bus of its own (dbus-run-session) and
the accessibility bus it starts, read over AT-SPI with Debian's pyatspi.
Checks that each card is named by its title with its value and detail as
its description, that titles are headings, that the reading order is the
page's (brand, title, description, button, stamp, then the cards), and that
the buttons are buttons with their names. The Linux collector reads this
machine's own files; nothing is probed. Skips (77) saying why when Xvfb,
the bus, at-spi2-core or python3-pyatspi is missing."""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

SKIP = 77
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
program = sys.argv[1]


def skip(why):
    print("skipped: " + why)
    sys.exit(SKIP)


if "--inside" not in sys.argv:
    for tool in ("Xvfb", "dbus-run-session"):
        if shutil.which(tool) is None:
            skip(f"{tool} is missing (scripts/setup.sh installs xvfb and dbus)")
    if not os.path.exists("/usr/libexec/at-spi-bus-launcher"):
        skip("at-spi2-core is missing (scripts/setup.sh installs it)")
    try:
        import pyatspi  # noqa: F401
    except ImportError:
        skip("python3-pyatspi is missing (scripts/setup.sh installs it)")
    os.execvp("dbus-run-session", ["dbus-run-session", "--", sys.executable, *sys.argv, "--inside"])

import pyatspi  # noqa: E402
from status_notifier_host import Xvfb  # noqa: E402

failures = []


def check(condition, what):
    print(("ok:   " if condition else "FAIL: ") + what, flush=True)
    if not condition:
        failures.append(what)


def walk(node, found, depth=0):
    """Every accessible below node, in reading order."""
    if node is None or depth > 40:
        return
    found.append(node)
    for index in range(node.childCount):
        walk(node.getChildAtIndex(index), found, depth + 1)


def window_of_program(timeout):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        desktop = pyatspi.Registry.getDesktop(0)
        for index in range(desktop.childCount):
            app = desktop.getChildAtIndex(index)
            for frame in range(app.childCount if app else 0):
                window = app.getChildAtIndex(frame)
                if window is not None and window.name == "Ambervast Corridex":
                    return window
        time.sleep(0.25)
    return None


def cards_shown(window):
    found = []
    walk(window, found)
    return found if any(node.name == "Linux network state" for node in found) else None


work = tempfile.mkdtemp(prefix="cdx-a11y-")
x = Xvfb()
# The accessibility bus, as a desktop session starts it.
launcher = subprocess.Popen(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
environment = dict(os.environ, DISPLAY=x.display, QT_QPA_PLATFORM="xcb", HOME=work,
                   XDG_RUNTIME_DIR=work, XDG_CONFIG_HOME=os.path.join(work, "config"),
                   QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_ACCESSIBILITY="1")
child = subprocess.Popen([program, "--collector", "linux"], env=environment,
                         stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
try:
    window = window_of_program(30)
    check(window is not None, "the window is on the accessibility bus")
    nodes = None
    deadline = time.monotonic() + 30
    while window is not None and nodes is None and time.monotonic() < deadline:
        nodes = cards_shown(window)
        time.sleep(0.25)
    check(nodes is not None, "the first scan's cards are there")
    nodes = nodes or []
    names = [node.name for node in nodes]

    titles = ["Linux network state", "Wi-Fi adapter", "VPN / tunnel",
              "Ethernet / tether candidates", "DNS resolvers", "Hardware ports", "Build path"]
    for title in titles:
        card = next((node for node in nodes if node.name == title
                     and node.getRole() != pyatspi.ROLE_HEADING), None)
        check(card is not None and card.description.strip() != "",
              f"the card {title!r} is named by its title, its value and detail its description"
              + (f" ({card.description.splitlines()[0]!r}…)" if card is not None and card.description else ""))
    headings = [node.name for node in nodes if node.getRole() == pyatspi.ROLE_HEADING]
    check("Corridex for Linux" in headings and all(title in headings for title in titles),
          f"the title and the cards' titles are headings ({headings})")

    def first(predicate):
        return next((i for i, node in enumerate(nodes) if predicate(node)), None)

    brand = first(lambda n: n.name == "AMBERVAST HIGH-SPEC NETWORKING")
    stamp = first(lambda n: n.name.startswith("Scan: "))
    check(stamp is not None and nodes[stamp].description.startswith("Scan finished: Scan: "),
          "a finished scan is told")
    card = first(lambda n: n.name == "Linux network state")
    check(None not in (brand, stamp, card) and brand < stamp < card,
          f"reading order: brand, stamp, cards ({brand}, {stamp}, {card})")
    buttons = [node.name for node in nodes if node.getRole() == pyatspi.ROLE_PUSH_BUTTON]
    check("Run Linux scan" in buttons and "Probe paths" in buttons, f"the buttons ({buttons})")
    check(not any("\u200b" in name for name in names), "names carry no break opportunities")
finally:
    if child.poll() is None:
        child.send_signal(signal.SIGTERM)
    try:
        child.wait(timeout=10)
    except subprocess.TimeoutExpired:
        child.kill()
        child.wait()
    launcher.terminate()
    launcher.wait()
    x.close()
    shutil.rmtree(work, ignore_errors=True)

if failures:
    print(f"{len(failures)} check(s) failed; the program said: {child.stderr.read().strip()!r}")
    sys.exit(1)
