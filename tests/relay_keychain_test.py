"""The relay's password through the Secret Service of a session of the
test's own: its own gnome-keyring-daemon on its own dbus-run-session bus,
with a temporary HOME and XDG folders, its login keyring unlocked with a
test password. Each step is its own process (tests/relay_keychain_check.cpp);
the password must then be in no file under the temporary HOME (the
settings, the keyring's own encrypted file included). Skips (77) saying why
when dbus-run-session or gnome-keyring-daemon is missing.

    relay_keychain_test.py CHECK-PROGRAM CASE    (CASE: store-and-read, dialog-and-switch)
"""

import os
import pathlib
import shutil
import subprocess
import sys
import tempfile

STEPS = {
    # Nothing kept at first; stored; read back by a new process.
    "store-and-read": ["absent", "store", "read"],
    # The dialog's Save keeps it; "Use all paths" reads it with the settings.
    "dialog-and-switch": ["dialog", "read", "switch"],
}


def main():
    program, case = sys.argv[1], sys.argv[2]
    for tool in ("dbus-run-session", "gnome-keyring-daemon"):
        if shutil.which(tool) is None:
            print(f"skip: {tool} is not installed (Debian: dbus-daemon, gnome-keyring)")
            return 77
    password = f"kc-{case}-{os.getpid()}-pass"
    with tempfile.TemporaryDirectory(prefix="corridex-keychain.") as home:
        runtime = pathlib.Path(home, "run")
        runtime.mkdir(mode=0o700)
        environment = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "HOME": home,
            "XDG_RUNTIME_DIR": str(runtime),
            "XDG_CONFIG_HOME": os.path.join(home, ".config"),
            "XDG_DATA_HOME": os.path.join(home, ".local", "share"),
            "XDG_CACHE_HOME": os.path.join(home, ".cache"),
            # QtKeychain asks the Secret Service (libsecret) on GNOME.
            "XDG_CURRENT_DESKTOP": "GNOME",
            "QT_QPA_PLATFORM": "offscreen",
            "CORRIDEX_TEST_KEYCHAIN_PASSWORD": password,
        }
        # The sanitizers' options (suppressions) as the suite was given them.
        environment.update({name: value for name, value in os.environ.items()
                            if name.endswith("SAN_OPTIONS")})
        steps = " && ".join(f'"$0" {step}' for step in STEPS[case])
        # The daemon reads the login keyring's password on its standard input.
        script = ("printf %s test-login | gnome-keyring-daemon --unlock --components=secrets "
                  ">/dev/null && " + steps)
        run = subprocess.run(["dbus-run-session", "--", "sh", "-c", script, program],
                             env=environment, capture_output=True, text=True, timeout=120)
        sys.stderr.write(run.stderr)
        if run.returncode != 0:
            print(f"FAIL: a step of {case} failed (status {run.returncode})")
            return 1
        holding = [str(path) for path in pathlib.Path(home).rglob("*")
                   if path.is_file() and password.encode() in path.read_bytes()]
        if holding:
            print(f"FAIL: the password is in {holding}")
            return 1
        settings = list(pathlib.Path(home, ".config").rglob("*.conf"))
        if case == "dialog-and-switch" and not settings:
            print("FAIL: no settings file was written, so none was searched")
            return 1
        print(f"ok: {case}: {', '.join(STEPS[case])}; the password in none of "
              f"{sum(1 for p in pathlib.Path(home).rglob('*') if p.is_file())} files")
        return 0


if __name__ == "__main__":
    sys.exit(main())
