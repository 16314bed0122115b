#!/usr/bin/env python3
"""Path probes, measured in namespaces of their own (needs root; the lab of
tests/netns_lab.py). Accuracy: the median round trip `corridex --probe`
reports over a link that delays both directions, against the injected
round trip, at 10, 50 and 200 ms, beside the floor: a plain TCP connect
over the same interface timed in Python. Cost: the wall time of a probe of three
paths together against one path alone."""
import json
import os
import statistics
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests"))
import netns_lab  # noqa: E402

program = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build-bench/main/corridex")
if os.geteuid() != 0:
    sys.exit("probe_bench: needs root to make network namespaces")
target = f"{netns_lab.SERVER}:{netns_lab.PORT}"

lab = netns_lab.Lab(f"bench{os.getpid()}")
try:
    middle = lab.link("en0", delay_ms=5)
    tools = lab.standins(["en0"])
    print("accuracy (medians of 10 attempts, three runs each); the floor is a")
    print("plain TCP connect over the same interface, timed in Python")

    def plain_connect_median():
        code = ("import socket,time,statistics\ntrips=[]\nfor _ in range(10):\n"
                " s=socket.socket()\n"
                " s.setsockopt(socket.SOL_SOCKET,socket.SO_BINDTODEVICE,b'en0')\n"
                " t=time.perf_counter()\n"
                f" s.connect(('{netns_lab.SERVER}',{netns_lab.PORT}))\n"
                " trips.append((time.perf_counter()-t)*1000)\n s.close()\n time.sleep(0.2)\n"
                "print(statistics.median(trips))\n")
        return float(netns_lab.run("ip", "netns", "exec", lab.client, sys.executable, "-c",
                                   code).stdout)

    def medians(round_trip):
        lab.delay(middle, round_trip // 2)
        time.sleep(0.5)
        probes, plain = [], []
        for _ in range(3):
            report = json.loads(lab.corridex(program, tools, "--json", "--probe",
                                             "--probe-target", target))
            probes.append(report["paths"][0]["rttMs"]["median"])
            plain.append(plain_connect_median())
        return statistics.median(probes), statistics.median(plain)

    print(f"{'injected':>9} {'probe':>10} {'ratio':>6} {'plain connect':>14} {'probe / plain':>14}")
    for round_trip in (10, 50, 200):
        probe, plain = medians(round_trip)
        print(f"{round_trip:>6} ms {probe:>7.2f} ms {probe / round_trip:>6.3f} "
              f"{plain:>11.2f} ms {probe / plain:>14.3f}")
finally:
    lab.close()

lab = netns_lab.Lab(f"bench{os.getpid()}c")
try:
    for name in ("en0", "en5", "en7"):
        lab.link(name)
    one, three = lab.standins(["en0"]), lab.standins(["en0", "en5", "en7"])
    times = {"one": [], "three": []}
    for _ in range(3):
        for label, tools in (("one", one), ("three", three)):
            started = time.monotonic()
            report = json.loads(lab.corridex(program, tools, "--json", "--probe",
                                             "--probe-target", target))
            times[label].append(time.monotonic() - started)
            assert len(report["paths"]) == (1 if label == "one" else 3)
    alone, together = statistics.median(times["one"]), statistics.median(times["three"])
    print("cost (median of three runs, 10 attempts 200 ms apart per path)")
    print(f"one path alone: {alone:.3f} s; three paths together: {together:.3f} s; "
          f"ratio {together / alone:.3f}")
finally:
    lab.close()
