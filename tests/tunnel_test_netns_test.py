#!/usr/bin/env python3
"""`corridex --tunnel-test` in the tunnel's namespaces (tests/tunnel_lab.py;
needs root, skips otherwise): two uplinks of 20 Mbit/s, squid under
mptcpize and its test target (nginx, started by scripts/relay.sh). The
JSON object matches the schema given after the program, the test ends within
30 s, every uplink has its figures and is said to carry MPTCP, and the MPTCP
row is there; the MPTCP endpoints it added are gone after it. A SIGINT
mid-test ends it at once with its line and status 130, and no answer. A
--test-url the relay refuses is said in the advice. Traffic goes only to
these namespaces. Figures are the bench's (bench/tunnel_bench.py
tunnel-test), not asserted here."""
import json
import os
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import netns_lab  # noqa: E402
import tunnel_lab  # noqa: E402
from root_checks import check, finish, require_root, skip  # noqa: E402

program = sys.argv[1]
schema_path = sys.argv[2]
require_root("the tunnel's network namespaces")
if tunnel_lab.missing_tools() or not os.path.exists("/usr/sbin/nginx"):
    skip(f"missing {tunnel_lab.missing_tools()} or nginx (scripts/setup.sh and scripts/test.sh install them)")
import jsonschema  # noqa: E402

with open(schema_path, encoding="utf-8") as f:
    validator = jsonschema.Draft202012Validator(json.load(f))


def command(lab, *extra):
    return ["ip", "netns", "exec", lab.client, program, "--tunnel-test", "--relay",
            f"{tunnel_lab.RELAY}:{tunnel_lab.RELAY_PORT}", "--relay-ca", lab.ca, "--relay-user",
            tunnel_lab.USER, "--relay-password-file", lab.password_file, "--uplink", "up0", "--uplink",
            "up1", *extra]


def whole_test(lab):
    started = time.monotonic()
    done = subprocess.run(command(lab, "--json"), capture_output=True, text=True, timeout=60)
    took = time.monotonic() - started
    check(done.returncode == 0, f"--tunnel-test --json exits 0: {done.returncode} {done.stderr[-300:]!r}")
    check(took <= 30, f"and ends within 30 s: {took:.1f} s")
    try:
        answer = json.loads(done.stdout)
    except ValueError:
        answer = {}
    errors = [e.message for e in validator.iter_errors(answer)]
    check(not errors and answer, f"its one object matches the schema: {errors[:3]} {done.stdout[:300]!r}")
    print(json.dumps(answer, indent=1))
    uplinks = answer.get("uplinks", [])
    check([u.get("interface") for u in uplinks] == ["up0", "up1"], "a row per uplink, in their order")
    check(all(isinstance(u.get(key), (int, float)) for u in uplinks for key in
              ("roundTripMs", "downloadBytesPerSecond", "uploadBytesPerSecond")),
          "each with its round trip, download and upload")
    check(all(u.get("mptcp") is True for u in uplinks), "each uplink said to carry MPTCP")
    check(answer.get("spread", {}).get("connections") == 8 and answer["spread"].get("downloadBytesPerSecond"),
          f"spread: 8 connections, and their download: {answer.get('spread')}")
    check((answer.get("mptcp") or {}).get("connections") == 1 and answer["mptcp"].get("downloadBytesPerSecond"),
          f"the MPTCP row: {answer.get('mptcp')}")
    advice = answer.get("advice", [])
    check(any(s.startswith("One download in spread mode uses one uplink: ") for s in advice) and
          any(s.startswith("8 downloads in spread mode: ") for s in advice) and
          any(s.startswith("One download in MPTCP mode: ") and "MB/s" in s for s in advice),
          "the advice says what each mode gives, in its figures")
    check(any(s == "Every uplink carries MPTCP." for s in advice), "and that every uplink carries MPTCP")
    shown = netns_lab.run("ip", "-n", lab.client, "mptcp", "endpoint", "show").stdout.strip()
    check(shown == "", f"the endpoints it added are gone: {shown!r}")
    lines = [line for line in done.stderr.splitlines() if line.startswith("tunnel test ")]
    check(len(lines) >= 7 and lines[-1].startswith("tunnel test 7/7: "),
          f"its progress on standard error, a line a step: {lines}")


def stopped(lab):
    process = subprocess.Popen(command(lab, "--json"), stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                               text=True)
    time.sleep(4)
    process.send_signal(signal.SIGINT)
    sent = time.monotonic()
    out, err = process.communicate(timeout=20)
    took = time.monotonic() - sent
    check(process.returncode == 130 and took < 2,
          f"SIGINT ends it at once: status {process.returncode} after {took:.2f} s")
    check("the tunnel test was stopped" in err and out == "", f"with its line and no answer: {err[-200:]!r}")


def refused_target(lab):
    done = subprocess.run(command(lab, "--json", "--test-url", f"http://127.0.0.1:{tunnel_lab.RELAY_PORT}/"),
                          capture_output=True, text=True, timeout=60)
    answer = json.loads(done.stdout or "{}")
    check(done.returncode == 0 and not list(validator.iter_errors(answer)),
          "a target the relay refuses: still an answer, matching the schema")
    check(any("refused the CONNECT" in s and "403" in s for s in answer.get("advice", [])),
          f"which says the relay refused it: {answer.get('advice')}")


lab = tunnel_lab.TunnelLab(str(os.getpid()))
try:
    lab.uplink("up0", mbit=20)
    lab.uplink("up1", mbit=20, metric=100)
    lab.start_relay()
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline and not netns_lab.run(
            "ip", "netns", "exec", lab.server, "ss", "-Hltn", "sport = :3139").stdout.strip():
        time.sleep(0.1)
    whole_test(lab)
    stopped(lab)
    refused_target(lab)
finally:
    lab.close()
finish()
