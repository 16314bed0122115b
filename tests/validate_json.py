#!/usr/bin/env python3
"""Runs `corridex --json` and validates its output against the JSON Schema.

On Linux the set-up installs python3-jsonschema. Homebrew has no formula
that puts the module where another Python imports it (its one `jsonschema`
formula was a command in a virtualenv of its own, deprecated in 2023), so on
a Mac without the module the report's other checks run and the test then
skips (77), saying why."""
import json
import os
import subprocess
import sys

try:
    import jsonschema
except ImportError:
    if sys.platform != "darwin":
        raise
    jsonschema = None

program, schema_path = sys.argv[1], sys.argv[2]
with open(schema_path, encoding="utf-8") as f:
    schema = json.load(f)
out = subprocess.run([program, "--json"], check=True, capture_output=True, text=True).stdout
document = json.loads(out)
if jsonschema:
    jsonschema.Draft202012Validator.check_schema(schema)
    jsonschema.Draft202012Validator(schema).validate(document)
names = {c["path"] + " " + " ".join(c["arguments"]): c for c in document["facts"]["commands"]}
expected = os.environ.get("CORRIDEX_COLLECTOR", "linux" if sys.platform == "linux" else "macos")
assert document["collector"] == expected, document["collector"]
if expected == "macos":
    # On a machine without the macOS tools (any Linux machine) these cannot start.
    for line in ("/usr/sbin/networksetup -listallhardwareports", "/usr/sbin/scutil --dns"):
        if not os.path.exists(line.split()[0]):
            assert names[line]["outcome"] == "failedToStart", names[line]
            assert names[line]["reason"], names[line]
else:
    # Linux's collector reads the kernel and files, and starts nothing.
    assert [c["path"] for c in document["facts"]["commands"][:3]] == ["rtnetlink"] * 3, names
    assert document["facts"]["commands"][0]["outcome"] == "ran", names
    assert document["cards"][0]["title"] == "Linux network state", document["cards"][0]
if not jsonschema:
    print("the report's shape holds; the schema is not checked: this Python has no jsonschema "
          "module (Homebrew has no formula for it)")
    sys.exit(77)
print("valid:", len(document["cards"]), "cards,", len(names), "commands")
