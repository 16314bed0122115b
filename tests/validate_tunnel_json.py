#!/usr/bin/env python3
"""Runs `corridex --tunnel --json` over loopback alone, without root, and
validates every line it writes against the tunnel's JSON Schema: a relay
port that refuses, one client held at the connection limit of 1 while a
second is turned away, then that client's SOCKS request, which the relay
cannot carry; SIGTERM ends it. The lines must name the events "listening",
"connection limit", "relay unreachable" and "stopped". On a Mac without
the jsonschema module the rest runs and the test then skips (77), as
validate_json.py does."""
import json
import os
import signal
import socket
import subprocess
import sys
import time

try:
    import jsonschema
except ImportError:
    if sys.platform != "darwin":
        raise
    jsonschema = None

program, schema_path, ca = sys.argv[1], sys.argv[2], sys.argv[3]
with open(schema_path, encoding="utf-8") as f:
    schema = json.load(f)

# A loopback port nothing listens on: bound, never listening, so that it
# refuses for as long as the test runs. The loopback interface is the first
# (lo, or the Mac's lo0).
closed = socket.socket()
closed.bind(("127.0.0.1", 0))
relay_port = closed.getsockname()[1]

environment = dict(os.environ, CORRIDEX_RELAY_PASSWORD="s3cret")
tunnel = subprocess.Popen(
    [program, "--tunnel", "--json", "--relay", f"127.0.0.1:{relay_port}", "--relay-ca", ca,
     "--relay-user", "me", "--listen", "127.0.0.1:0", "--uplink", socket.if_indextoname(1),
     "--warm", "0", "--max-connections", "1"],
    stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=environment)
lines = []


def read_until(kind, seconds=10):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        text = tunnel.stdout.readline()
        if not text:
            break
        lines.append(json.loads(text))
        if any(event["event"] == kind for event in lines[-1]["events"]):
            return lines[-1]
    tunnel.kill()
    sys.exit(f"no '{kind}' event in {lines}; stderr: {tunnel.stderr.read()[-400:]}")


try:
    host, port = read_until("listening")["listen"].rsplit(":", 1)
    held = socket.create_connection((host, int(port)), timeout=10)
    time.sleep(0.3)  # accepted before the next one comes
    turned_away = socket.create_connection((host, int(port)), timeout=10)
    read_until("connection limit")
    held.sendall(bytes([5, 1, 0, 5, 1, 0, 1, 192, 0, 2, 1, 0, 80]))
    reply = b""
    while len(reply) < 12:
        got = held.recv(12 - len(reply))
        if not got:
            break
        reply += got
    assert len(reply) == 12 and reply[3] == 1, f"SOCKS's general failure: {reply}"
    read_until("relay unreachable")
    tunnel.send_signal(signal.SIGTERM)
    out, err = tunnel.communicate(timeout=20)
finally:
    if tunnel.poll() is None:
        tunnel.kill()
lines += [json.loads(text) for text in out.splitlines()]
assert tunnel.returncode == 0, (tunnel.returncode, err)
said = [event["event"] for line in lines for event in line["events"]]
assert said[0] == "listening" and said[-1] == "stopped", said
if jsonschema is None:
    print("skipped: no jsonschema module for this Python (pip install jsonschema)")
    sys.exit(77)
jsonschema.Draft202012Validator.check_schema(schema)
for line in lines:
    jsonschema.Draft202012Validator(schema).validate(line)
print("valid:", len(lines), "lines, events", said)
