#!/usr/bin/env python3
"""GNOME's proxy settings set while the tunnel runs and put back exactly.

Each case is a test profile of its own (GSettings' keyfile backend under a
temporary XDG_CONFIG_HOME, the record under a temporary XDG_STATE_HOME)
holding settings unlike the defaults, and the service in a process of its
own (tests/system_proxy_process.cpp): pointed at the tunnel, then the tunnel
stopped, the program quit, or the program killed with SIGKILL and started
again. After each, every key of org.gnome.system.proxy and its children is
as it was, and the record is gone. Skips (77) without gsettings or GNOME's
schema.
"""

import os
import select
import shutil
import signal
import subprocess
import sys
import tempfile

SCHEMA = "org.gnome.system.proxy"
BEFORE = [
    (SCHEMA, "mode", "'auto'"),
    (SCHEMA, "autoconfig-url", "'http://wpad.example.net/wpad.dat'"),
    (SCHEMA, "ignore-hosts", "['intranet.example', \"it's.example\"]"),
    (SCHEMA + ".socks", "host", "'socks.example.net'"),
    (SCHEMA + ".socks", "port", "9050"),
    (SCHEMA + ".http", "host", "'web.example.net'"),
    (SCHEMA + ".http", "port", "3128"),
]


def gsettings(env, *arguments):
    return subprocess.run(["gsettings", *arguments], env=env, check=True,
                          capture_output=True, text=True).stdout


def settings(env):
    return gsettings(env, "list-recursively", SCHEMA)


def value(env, schema, key):
    return gsettings(env, "get", schema, key).strip()


class Program:
    def __init__(self, helper, env):
        self.process = subprocess.Popen([helper], env=env, stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, text=True, bufsize=1)

    def expect(self, start, limit=20):
        """The first line that starts with start; fails on a 'failed' line."""
        while True:
            ready, _, _ = select.select([self.process.stdout], [], [], limit)
            if not ready:
                raise AssertionError(f"no '{start}' line within {limit} s")
            line = self.process.stdout.readline()
            if not line:
                raise AssertionError(f"ended before '{start}'")
            if line.startswith("failed"):
                raise AssertionError(line)
            if line.startswith(start):
                return line.strip()

    def send(self, line):
        self.process.stdin.write(line + "\n")
        self.process.stdin.flush()

    def ended(self):
        return self.process.wait(timeout=20)


def profile(root, name):
    env = dict(os.environ)
    for variable in ("DBUS_SESSION_BUS_ADDRESS", "XDG_CURRENT_DESKTOP"):
        env.pop(variable, None)
    env["GSETTINGS_BACKEND"] = "keyfile"
    env["XDG_CONFIG_HOME"] = os.path.join(root, name, "config")
    env["XDG_STATE_HOME"] = os.path.join(root, name, "state")
    env["XDG_CURRENT_DESKTOP"] = "GNOME"
    for schema, key, text in BEFORE:
        gsettings(env, "set", schema, key, text)
    return env


def record(env):
    return os.path.join(env["XDG_STATE_HOME"], "corridex", "system-proxy.json")


def pointed(helper, env):
    """A program whose settings point at its tunnel, checked."""
    program = Program(helper, env)
    program.expect("available")
    program.send("on")
    port = program.expect("listening ").rsplit(":", 1)[1]
    program.expect("applied")
    assert value(env, SCHEMA, "mode") == "'manual'"
    assert value(env, SCHEMA + ".socks", "host") == "'127.0.0.1'"
    assert value(env, SCHEMA + ".socks", "port") == port
    # HTTP's host would come before SOCKS in manual mode.
    assert value(env, SCHEMA + ".http", "host") == "''"
    ignored = value(env, SCHEMA, "ignore-hosts")
    for host in ("'localhost'", "'127.0.0.0/8'", "'::1'", "'10.0.0.0/8'", "'172.16.0.0/12'",
                 "'192.168.0.0/16'", "'169.254.0.0/16'", "'fe80::/10'", "'*.local'",
                 "'127.0.0.1'"):  # the last the relay's
        assert host in ignored, (host, ignored)
    assert os.path.exists(record(env)), "written down before the change"
    return program


def main():
    helper = sys.argv[1]
    if shutil.which("gsettings") is None:
        print("skipped: no gsettings")
        return 77
    with tempfile.TemporaryDirectory() as root:
        probe = profile(root, "probe")
        if subprocess.run(["gsettings", "list-keys", SCHEMA], env=probe,
                          capture_output=True).returncode != 0:
            print("skipped: GNOME's proxy schema is not installed")
            return 77

        def stopped(program, env):
            program.send("off")
            program.expect("restored")
            program.send("quit")
            assert program.ended() == 0

        def quit_(program, env):
            program.send("quit")
            program.expect("finished")
            assert program.ended() == 0

        def killed(program, env):
            program.process.send_signal(signal.SIGKILL)
            program.ended()
            assert value(env, SCHEMA, "mode") == "'manual'", "a crash leaves them set"
            again = Program(helper, env)
            again.expect("available")  # after the record's put back
            again.send("quit")
            assert again.ended() == 0

        for name, end in (("stopped", stopped), ("quit", quit_), ("killed", killed)):
            env = profile(root, name)
            before = settings(env)
            end(pointed(helper, env), env)
            after = settings(env)
            assert after == before, f"{name}:\n{before}\n!=\n{after}"
            assert not os.path.exists(record(env)), f"{name}: the record stays"
            print(f"{name}: put back exactly")

        # Where GNOME's settings are not the desktop's, or not installed.
        kde = profile(root, "kde")
        kde["XDG_CURRENT_DESKTOP"] = "KDE"
        nothing = profile(root, "no-schema")
        nothing["XDG_DATA_DIRS"] = os.path.join(root, "empty")
        for env, words in ((kde, "KDE"), (nothing, "not installed")):
            program = Program(helper, env)
            line = program.expect("unavailable")
            assert words in line, line
            program.send("quit")
            assert program.ended() == 0
        print("KDE and no schema: unavailable, saying why")
    return 0


if __name__ == "__main__":
    sys.exit(main())
