#!/usr/bin/env python3
"""Late answers (needs root; the lab of tests/netns_lab.py): a probe of en5,
whose far end answers after 1.1 s, beyond the attempt's 1 s limit, while
the routing table prefers en0. Counts, with nftables in the client's
namespace, the TCP packets that leave by en0 (resets the kernel sends for
answers no socket is left to take) and the SYNs that leave by en5."""
import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests"))
import netns_lab  # noqa: E402

program = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build-bench/main/corridex")
if os.geteuid() != 0:
    sys.exit("late_answers: needs root to make network namespaces")
lab = netns_lab.Lab(f"late{os.getpid()}")
try:
    lab.link("en0")
    lab.link("en5", delay_ms=550)  # each way: a 1.1 s round trip
    tools = lab.standins(["en5"])
    rules = ('table inet count {\n chain out {\n  type filter hook output priority 0;\n'
             '  oifname "en0" meta l4proto tcp counter\n'
             '  oifname "en5" tcp flags & (syn | ack) == syn counter\n }\n}\n')
    netns_lab.run("ip", "netns", "exec", lab.client, "nft", "-f", "-", input=rules)
    time.sleep(1)
    started = time.monotonic()
    out = lab.corridex(program, tools, "--report", "--probe", "--probe-target",
                       f"{netns_lab.SERVER}:{netns_lab.PORT}")
    took = time.monotonic() - started
    time.sleep(5)  # answers that come after the program ended
    listing = netns_lab.run("ip", "netns", "exec", lab.client, "nft", "list", "table", "inet",
                            "count").stdout
    counts = [int(line.split("packets ")[1].split()[0]) for line in listing.splitlines()
              if "packets " in line]
    print(next(line for line in out.splitlines() if line.startswith("en5 ")))
    print(f"probe of 10 attempts: {took:.1f} s; TCP packets by en0: {counts[0]}; "
          f"SYNs by en5: {counts[1]}")
finally:
    lab.close()
