"""What the tests that need root share: skipping with a reason (CTest reads
status 77 as skipped), and checks that print each outcome and count the
failures."""
import os
import sys

SKIP = 77
failures = []


def skip(reason):
    print(f"skipped: {reason}")
    sys.exit(SKIP)


def require_root(what):
    if os.geteuid() != 0:
        skip(f"{what} needs root; run as root (CI does)")


def check(condition, what):
    print(("ok:   " if condition else "FAIL: ") + what)
    if not condition:
        failures.append(what)


def finish():
    print(f"{len(failures)} failed")
    sys.exit(1 if failures else 0)
