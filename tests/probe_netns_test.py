#!/usr/bin/env python3
"""`corridex --probe` against namespaces the test makes and removes itself
(tests/netns_lab.py; needs root, skips otherwise): the client's en0 reaches
the server through a link that delays both directions, en5 through one that
drops a share of the client's connection attempts, and en7 has no route.
Stand-in macOS tools make the scan find en0 (Wi-Fi), en5 and en7. Traffic
goes only to addresses inside these namespaces."""
import json
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import netns_lab  # noqa: E402

SKIP = 77
program, schema_path = sys.argv[1], sys.argv[2]
DELAY_MS, JITTER_MS, LOSS_PERCENT = 40, 5, 30
TARGET = f"{netns_lab.SERVER}:{netns_lab.PORT}"

if os.geteuid() != 0:
    print("skipped: network namespaces need root; run as root (CI does)")
    sys.exit(SKIP)
if netns_lab.missing_tools():
    print(f"skipped: missing {netns_lab.missing_tools()} (scripts/setup.sh installs them)")
    sys.exit(SKIP)

failures = []


def binomial_range(n, p, tail):
    """The fewest and most successes of n, each with chance p, outside which
    each end together is less likely than tail."""
    chances = [math.comb(n, k) * p**k * (1 - p)**(n - k) for k in range(n + 1)]
    low, below = 0, chances[0]
    while below < tail:
        low += 1
        below += chances[low]
    high, above = n, chances[n]
    while above < tail:
        high -= 1
        above += chances[high]
    return low, high


def check(condition, what):
    print(("ok:   " if condition else "FAIL: ") + what)
    if not condition:
        failures.append(what)


lab = netns_lab.Lab(str(os.getpid()))
try:
    lab.link("en0", delay_ms=DELAY_MS, jitter_ms=JITTER_MS)
    # The main table prefers en0; only the binding makes a probe leave by en5.
    lab.link("en5", loss_percent=LOSS_PERCENT, metric=100)
    lab.unrouted("en7")

    def probe(active):
        return json.loads(lab.corridex(program, lab.standins(active), "--json", "--probe",
                                       "--probe-target", TARGET))

    # A link that has just come up announces itself for a second or two
    # (IGMP reports); wait until the client's links are quiet.
    import time
    quiet_since, last = time.monotonic(), None
    deadline = time.monotonic() + 15
    while time.monotonic() < deadline and time.monotonic() - quiet_since < 2.5:
        now = (lab.tx_packets("en0"), lab.tx_packets("en5"))
        if now != last:
            quiet_since, last = time.monotonic(), now
        time.sleep(0.1)

    # Only en5 active: every probe leaves by en5, none by en0.
    before = {name: lab.tx_packets(name) for name in ("en0", "en5")}
    only = probe(["en5"])
    after = {name: lab.tx_packets(name) for name in ("en0", "en5")}
    check([p["interface"] for p in only["paths"]] == ["en5"], "only en5 is probed")
    check(after["en0"] == before["en0"],
          f"nothing left by en0 while en5 was probed ({after['en0'] - before['en0']} packets)")
    check(after["en5"] - before["en5"] >= only["paths"][0]["attempts"],
          f"the probes left by en5 ({after['en5'] - before['en5']} packets)")

    report = probe(["en0", "en5", "en7"])
    import jsonschema
    with open(schema_path) as f:
        schema = json.load(f)
    try:
        jsonschema.Draft202012Validator(schema).validate(report)
        check(True, "the JSON with paths matches the schema")
    except jsonschema.ValidationError as error:
        check(False, f"the JSON with paths matches the schema ({error.message})")
    paths = {p["interface"]: p for p in report["paths"]}
    check(sorted(paths) == ["en0", "en5", "en7"], f"three paths probed ({sorted(paths)})")
    check(paths["en0"]["kind"] == "Wi-Fi" and paths["en5"]["kind"] == "Ethernet / tether",
          "kinds from the scan")
    injected = 2 * DELAY_MS
    median = paths["en0"]["rttMs"]["median"]
    check(median is not None and abs(median - injected) <= 0.15 * injected + 1,
          f"en0 median {median} ms within 15 % + 1 ms of the injected {injected} ms")
    # The count of lost attempts is binomial; ten attempts are too few to
    # tell a miscount from bad luck, so en5 is probed a few times more and
    # the count is judged against the range that chance leaves only once in
    # a million runs at either end.
    en5 = [only["paths"][0], paths["en5"]] + [probe(["en5"])["paths"][0] for _ in range(2)]
    n = sum(run["attempts"] for run in en5)
    lost = n - sum(run["answered"] for run in en5)
    low, high = binomial_range(n, LOSS_PERCENT / 100, 1e-6)
    check(low <= lost <= high,
          f"en5 lost {lost} of {n}, within {low}..{high} for {LOSS_PERCENT} % dropped")
    check(paths["en7"]["answered"] == 0 and not paths["en7"]["usable"],
          "en7, without a route, is not usable")
    # Linux takes a destination with no route on the bound interface for
    # on-link and asks for it by ARP, so the system's reason here is a
    # time-out; a Mac says the network is unreachable.
    check(paths["en7"]["lastError"] in ("Connection timed out", "Network is unreachable"),
          f"en7 says why ({paths['en7']['lastError']})")
    usable = sorted(p["interface"] for p in report["paths"] if p["usable"])
    named = sorted(u["interface"] for u in report["usablePaths"])
    check(named == usable, f"the verdict names exactly the usable paths ({report['verdict']})")
    check(report["verdict"].startswith(f"{len(usable)} usable path"),
          "the verdict leads with the count")

    # The watch of paths: a scan line, then a light probe's line, until
    # SIGTERM ends it with status 0.
    import signal
    import subprocess
    tools = lab.standins(["en0"])
    shell = (f"mount -t tmpfs cdx-standins /usr/sbin && cp {tools}/* /usr/sbin/ && "
             f"exec {program} --watch --probe --json --probe-target {TARGET}")
    watch = subprocess.Popen(["unshare", "--mount", "--propagation", "private", "ip", "netns",
                              "exec", lab.client, "/bin/sh", "-c", shell],
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    scan_line, probe_line = watch.stdout.readline(), watch.stdout.readline()
    watch.send_signal(signal.SIGTERM)
    status = watch.wait(timeout=10)
    scan_seen, probe_seen = json.loads(scan_line), json.loads(probe_line)
    check("facts" in scan_seen and "verdict" not in scan_seen, "--watch --probe: a scan line")
    check(probe_seen["verdict"].startswith("1 usable path: en0")
          and [p["attempts"] for p in probe_seen["paths"]] == [3],
          f"...then a light probe's line ({probe_seen['verdict']})")
    check(status == 0, f"...and SIGTERM ends it with status 0 (got {status})")
finally:
    lab.close()

sys.exit(1 if failures else 0)
