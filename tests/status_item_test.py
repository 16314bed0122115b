#!/usr/bin/env python3
"""The real status item on Linux: `corridex --menu-bar` on the xcb platform
under Xvfb, with a session bus of its own (dbus-run-session) and a stand-in
tray host on it (tests/status_notifier_host.py) that records what the item
publishes. Qt decides once per process whether a tray exists, so each case
is a process of its own:

  item       the item registers; its tooltip, status, icon and menu, in a
             network namespace with no default route (nothing is probed)
  path-lost  two uplinks in namespaces (root): "2 usable paths", then one
             link cut: a notice naming it, and "1 usable path"
  no-tray    no host on the bus: one line saying so, and the window opens
  tunnel     (root) `--menu-bar --tunnel` with two uplinks to squid in
             namespaces: a download through the local port is carried and
             within 2 s the tooltip shows its rate; "Use all paths" is
             checked; an uplink blackholed is a notice naming it within
             10 s; SIGTERM ends it with status 0 and no MPTCP endpoint left
  use-all-paths  --menu-bar --tunnel …: "Use all paths" checked from the
             start, the tunnel listening; unchecked, it stops; the password
             (from the environment, as --tunnel's) in no file it wrote

Skips (77) saying why when Xvfb, the bus or python3-dbus-next is missing;
path-lost also when not root. Probes go only to addresses inside the
namespaces it makes."""
import asyncio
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

program, case = sys.argv[1], sys.argv[2]
failures = []


def check(condition, what):
    print(("ok:   " if condition else "FAIL: ") + what, flush=True)
    if not condition:
        failures.append(what)


def skip(why):
    print("skipped: " + why)
    sys.exit(SKIP)


if "--inside" not in sys.argv:
    for tool in ("Xvfb", "dbus-run-session", "xwininfo"):
        if shutil.which(tool) is None:
            skip(f"{tool} is missing (scripts/setup.sh installs xvfb, dbus and x11-utils)")
    try:
        import dbus_next  # noqa: F401
    except ImportError:
        skip("python3-dbus-next is missing (scripts/setup.sh installs it)")
    if case in ("path-lost", "tunnel") and os.geteuid() != 0:
        skip("network namespaces need root; run as root (CI does)")
    if case in ("item", "use-all-paths") and subprocess.run(["unshare", "-rn", "true"]).returncode != 0:
        skip("cannot make a network namespace (unshare -rn)")
    # A session bus of this case's own.
    os.execvp("dbus-run-session", ["dbus-run-session", "--", sys.executable, *sys.argv, "--inside"])


def windows(display):
    tree = subprocess.run(["xwininfo", "-root", "-tree", "-display", display],
                          capture_output=True, text=True).stdout
    return tree


work = tempfile.mkdtemp(prefix="cdx-item-")  # made 0700, as a runtime folder must be
from status_notifier_host import Xvfb  # noqa: E402

x = Xvfb()
environment = dict(os.environ, DISPLAY=x.display, QT_QPA_PLATFORM="xcb", HOME=work,
                   XDG_CONFIG_HOME=os.path.join(work, "config"), XDG_RUNTIME_DIR=work)
environment.pop("WAYLAND_DISPLAY", None)
# Under AddressSanitizer, whole allocation stacks, so that the suppression
# of what Qt's D-Bus tray keeps of the status item's menu (its platform
# items, made in QSystemTrayIcon::setContextMenu) can name Qt's frame: the
# frame-pointer walk stops in Qt's first one.
if "ASAN_OPTIONS" in environment:
    environment["ASAN_OPTIONS"] += ":fast_unwind_on_malloc=0"
children = []


def start(argv, **options):
    options.setdefault("env", environment)
    child = subprocess.Popen(argv, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, text=True, **options)
    children.append(child)
    return child


def stop(child):
    """Ends the program as a session does, by SIGTERM to its pid."""
    if child.poll() is None:
        child.send_signal(signal.SIGTERM)
    try:
        out, err = child.communicate(timeout=10)
    except subprocess.TimeoutExpired:
        child.kill()
        out, err = child.communicate()
    return child.returncode, out, err


async def registered(host, child):
    """The item once it registered; the program's own words when it did not."""
    try:
        return await host.item(30)
    except asyncio.TimeoutError:
        code, _, err = stop(child)
        print(f"FAIL: the item never registered (status {code}): {err.strip()}")
        sys.exit(1)


async def wait_until(probe, timeout, step=0.25):
    deadline = time.monotonic() + timeout
    value = await probe()
    while not value and time.monotonic() < deadline:
        await asyncio.sleep(step)
        value = await probe()
    return value


async def item_case():
    from status_notifier_host import Host
    host = await Host().start()
    child = start(["unshare", "-rn", program, "--menu-bar", "--collector", "linux"])
    item = await registered(host, child)
    check(True, f"the item registered with the watcher ({host.watcher.items[0]})")

    async def settled():
        props = await item.properties()
        return props if props["tooltip"] != "Corridex: Checking paths\u2026" else None

    props = await wait_until(settled, 20)
    check(props is not None and props["tooltip"] == "Corridex: 0 usable paths: no default route",
          f"the tooltip says there is no default route ({props and props['tooltip']!r})")
    check(props is not None and props["status"] == "Active", f"the status ({props and props['status']!r})")
    check(props is not None and props["icon_pixmaps"] > 0, "the icon is published")
    labels = await item.menu_labels(props["menu"]) if props else []
    expected = ["0 usable paths: no default route", "No default route", "Scan now", "Probe paths now",
                "Open Corridex", "Copy report", "Use all paths",
                "Send this computer's traffic through it", "Copy proxy settings", "Relay settings\u2026",
                "Uplink roles", "Open at login", "Quit"]
    check(labels == expected, f"the menu's labels ({labels})")
    entries = await item.menu_entries(props["menu"]) if props else []
    check([enabled for _, _, enabled in entries[:2]] == [False, False],
          "the verdict and the route are rows to read, not to click")

    # "Open at login" writes the autostart entry and, clicked again, removes
    # it; "Open Corridex" opens the window and the item stays.
    entry = os.path.join(work, "config", "autostart", "corridex.desktop")

    async def entry_is(present):
        return os.path.exists(entry) == present

    await item.click(props["menu"], "Open at login")
    written = await wait_until(lambda: entry_is(True), 10)
    text = open(entry).read() if written else ""
    check(f'Exec="{os.path.realpath(program)}" --menu-bar' in text,
          f"Open at login writes the autostart entry ({text!r})")
    await item.click(props["menu"], "Open at login")
    check(await wait_until(lambda: entry_is(False), 10), "turned off, it is gone")
    await item.click(props["menu"], "Open Corridex")

    async def window_open():
        return "Ambervast Corridex" in windows(x.display)

    check(await wait_until(window_open, 20), "Open Corridex opens the window")
    check(child.poll() is None and (await item.properties())["status"] == "Active",
          "the item is still there")
    code, _, err = stop(child)
    check(code == 0, f"SIGTERM ends it with status 0 ({code}; {err.strip()!r})")


async def path_lost_case():
    import netns_lab
    from status_notifier_host import Host
    if netns_lab.missing_tools():
        skip(f"missing {netns_lab.missing_tools()} (scripts/setup.sh installs them)")
    host = await Host().start()
    lab = netns_lab.Lab(f"i{os.getpid()}")
    try:
        lab.link("en0")
        middle = lab.link("en5", metric=100)
        tools = lab.standins(["en0", "en5"])
        target = f"{netns_lab.SERVER}:{netns_lab.PORT}"
        shell = (f"mount -t tmpfs cdx-standins /usr/sbin && cp {tools}/* /usr/sbin/ && "
                 f"exec {program} --menu-bar --collector macos --probe-target {target} "
                 f"--probe-interval 10")
        child = start(["unshare", "--mount", "--propagation", "private", "ip", "netns", "exec",
                       lab.client, "/bin/sh", "-c", shell])
        item = await registered(host, child)

        async def tooltip(prefix):
            props = await item.properties()
            return props["tooltip"] if props["tooltip"].startswith(prefix) else None

        two = await wait_until(lambda: tooltip("Corridex: 2 usable paths: "), 30)
        check(two is not None, f"both uplinks usable: {two!r}")
        labels = await item.menu_labels((await item.properties())["menu"])
        check(any(label.startswith("en5 \u00b7 Ethernet / tether \u00b7 median") and
                  label.endswith("\u00b7 usable") for label in labels),
              f"en5 has its row in the menu ({labels})")
        # Cut en5's link in the middle: the uplink stops answering.
        lab.ip(middle, "link", "set", "in", "down")
        cut = time.monotonic()
        try:
            summary, body = await host.notice(25)
        except asyncio.TimeoutError:
            summary, body = None, None
        check(summary == "en5 is not usable" and body.startswith("1 usable path: en0"),
              f"a notice names en5 within two intervals ({summary!r}, {body!r}, "
              f"{time.monotonic() - cut:.1f} s)")
        # While a notice shows, the tray shows it as the tooltip; then the
        # item's own comes back.
        one = await wait_until(lambda: tooltip("Corridex: 1 usable path: en0"), 15)
        check(one is not None, f"the tooltip has one usable path: {one!r}")
        check(len(host.notifications.notices) == 1, f"one notice only ({host.notifications.notices})")
        code, _, err = stop(child)
        check(code == 0, f"SIGTERM ends it with status 0 ({code}; {err.strip()!r})")
    finally:
        lab.close()


async def tunnel_case():
    import re
    import netns_lab
    import tunnel_lab
    from status_notifier_host import Host
    if tunnel_lab.missing_tools():
        skip(f"missing {tunnel_lab.missing_tools()} (scripts/setup.sh installs them)")
    refused = subprocess.run([program, "--menu-bar", "--tunnel", "--relay", "192.0.2.1:3129"],
                             env={k: v for k, v in environment.items() if k != "DISPLAY"},
                             capture_output=True, text=True)
    if "cannot be combined with --tunnel" in refused.stderr:
        skip("this build's --menu-bar does not take the tunnel's options yet")
    host = await Host().start()
    lab = tunnel_lab.TunnelLab(f"m{os.getpid()}")
    try:
        lab.uplink("up0", mbit=100)
        up1 = lab.uplink("up1", mbit=100)
        lab.start_relay()
        child = start(["ip", "netns", "exec", lab.client, program, "--menu-bar", "--collector", "linux",
                       "--probe-target", f"{netns_lab.SERVER}:{netns_lab.PORT}", "--tunnel",
                       "--relay", f"{tunnel_lab.RELAY}:{tunnel_lab.RELAY_PORT}", "--relay-ca", lab.ca,
                       "--relay-user", tunnel_lab.USER, "--relay-password-file", lab.password_file,
                       "--uplink", "up0", "--uplink", "up1", "--listen", "127.0.0.1:1080",
                       "--mode", "mptcp"])
        item = await registered(host, child)

        async def tooltip_has(pattern):
            props = await item.properties()
            return props["tooltip"] if re.search(pattern, props["tooltip"]) else None

        idle = await wait_until(lambda: tooltip_has(r"Tunnel: 2 uplinks \u00b7 \u2193 0 B/s"), 20)
        check(idle is not None, f"the tunnel is on, its relay ready, nothing carried ({idle!r})")
        props = await item.properties()
        check(await item.toggle_state(props["menu"], "Use all paths") == 1, '"Use all paths" is checked')
        # A download through the local port: its rate in the tooltip within 2 s.
        download = subprocess.Popen(
            ["ip", "netns", "exec", lab.client, sys.executable, "-c", tunnel_lab.CLIENT, "socks", "1080",
             tunnel_lab.DESTINATION, str(tunnel_lab.DESTINATION_PORT), "0", str(150_000_000)],
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        began = time.monotonic()
        rate = await wait_until(lambda: tooltip_has(r"Tunnel: .*\u2193 [0-9.]+ (MB|kB)/s"), 5, step=0.1)
        took = time.monotonic() - began
        check(rate is not None and took <= 2, f"the tooltip shows the rate within 2 s ({took:.1f} s: {rate!r})")
        labels = await item.menu_labels((await item.properties())["menu"])
        check(any(label.startswith("Tunnel: 2 uplinks") for label in labels) and
              any(label.startswith("up1 \u00b7 ") for label in labels),
              f"the menu has the tunnel's line and a row per uplink ({labels})")
        # up1 blackholed: a notice naming it within 10 s.
        lab.blackhole(up1)
        cut = time.monotonic()
        summary = None
        while summary != "up1 is out of the tunnel" and time.monotonic() - cut < 10:
            try:
                summary, _ = await host.notice(max(0.1, 10 - (time.monotonic() - cut)))
            except asyncio.TimeoutError:
                break
        check(summary == "up1 is out of the tunnel",
              f"a notice names up1 within 10 s ({summary!r}, {time.monotonic() - cut:.1f} s; "
              f"{host.notifications.notices})")
        out, _ = download.communicate(timeout=120)
        check('"downloadMatches": true' in out, f"the download was carried whole ({out.strip()[:200]!r})")
        code, _, err = stop(child)
        check(code == 0, f"SIGTERM ends it with status 0 ({code}; {err.strip()[-300:]!r})")
        shown = netns_lab.run("ip", "-n", lab.client, "mptcp", "endpoint", "show").stdout
        check(shown.strip() == "", f"no MPTCP endpoint left ({shown.strip()!r})")
    finally:
        lab.close()


async def no_tray_case():
    child = start([program, "--menu-bar", "--collector", "linux", "--probe-target", "192.0.2.1:9"],
                  )

    async def window_open():
        return "Ambervast Corridex" in windows(x.display)

    opened = await wait_until(window_open, 20)
    code, _, err = stop(child)
    check("no menu bar or tray to show the status item in; opening the window instead" in err,
          f"it says so in one line ({err.strip()!r})")
    check(opened, "the window opens instead")
    check(code == 0, f"SIGTERM ends it with status 0 ({code})")


async def use_all_paths_case():
    from status_notifier_host import Host
    host = await Host().start()
    password = f"item-{os.getpid()}-pass"
    # Nothing answers at the relay's port in the namespace: the tunnel
    # listens all the same, the relay unreachable.
    child = start(["unshare", "-rn", program, "--menu-bar", "--collector", "linux", "--tunnel",
                   "--relay", "127.0.0.1:9", "--relay-ca", os.path.join(HERE, "certificates", "ca.pem"),
                   "--relay-user", "u", "--uplink", "lo", "--listen", "127.0.0.1:0"],
                  env=dict(environment, CORRIDEX_RELAY_PASSWORD=password))
    item = await registered(host, child)
    menu = (await item.properties())["menu"]

    async def state_is(wanted):
        return await item.toggle_state(menu, "Use all paths") == wanted

    check(await wait_until(lambda: state_is(1), 20), "Use all paths is checked from the start")

    async def listening(wanted):
        # A listener on 127.0.0.1 in the program's own namespace (state 0A).
        try:
            with open(f"/proc/{child.pid}/net/tcp") as table:
                rows = [line.split() for line in table.readlines()[1:]]
        except OSError:
            return False
        return any(row[1].startswith("0100007F:") and row[3] == "0A" for row in rows) == wanted

    check(await wait_until(lambda: listening(True), 10), "the tunnel listens on loopback")
    await item.click(menu, "Use all paths")
    check(await wait_until(lambda: state_is(0), 10), "clicked, it is unchecked")
    check(await wait_until(lambda: listening(False), 10), "and the tunnel has stopped")
    holding = [os.path.join(root, name) for root, _, names in os.walk(work) for name in names
               if password.encode() in open(os.path.join(root, name), "rb").read()]
    check(not holding, f"the password is in no file it wrote ({holding})")
    code, _, err = stop(child)
    check(code == 0, f"SIGTERM ends it with status 0 ({code}; {err.strip()!r})")


try:
    cases = {"item": item_case, "path-lost": path_lost_case, "no-tray": no_tray_case,
             "tunnel": tunnel_case, "use-all-paths": use_all_paths_case}
    asyncio.run(cases[case]())
finally:
    for child in children:
        if child.poll() is None:
            child.kill()
            child.wait()
    x.close()
    shutil.rmtree(work, ignore_errors=True)

if failures:
    print(f"{len(failures)} check(s) failed")
    sys.exit(1)
