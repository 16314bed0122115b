#!/usr/bin/env python3
"""A stand-in for the Mac's compiler on Linux, not a Mac build.

Every source with a platform branch (and every Mac-only source that Linux's
headers can carry) is compiled with clang, -Werror and the build's own flags
from compile_commands.json, as the Mac's branch: __linux__ undefined, the
Linux-only TCP_SYNCNT, IPPROTO_MPTCP and MSG_NOSIGNAL undefined after the
system headers, and SO_NOSIGPIPE, IP_BOUND_IF, IPV6_BOUND_IF (Darwin's values,
<sys/socket.h>, <netinet/in.h>, <netinet6/in6.h>), TCP_CONNECTION_INFO with
its struct tcp_connection_info (<netinet/tcp.h>, the TCP flags' bit-fields
as one word) and Q_OS_MACOS defined.
The headers are still Linux's and Debian's Qt's, so what only Apple's SDK
declares cannot be checked here: sources that include it are left out, each
with the reason, and only a build on a Mac confirms them.

Usage: mac_branch_check.py BUILD [MORE_BUILDS...]; the first build's
compile_commands.json is the main one, the others (bench, fuzz) add theirs.
"""
import concurrent.futures
import json
import os
import re
import shlex
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

# What the Mac's branch may test. __APPLE__ is not among the macros set here:
# defining it on Linux makes Qt's and GoogleTest's headers include Apple's
# <TargetConditionals.h>; the project's branches are `__linux__` or not, and
# Q_OS_MACOS in the window.
BRANCH = re.compile(
    r"^\s*#\s*(?:if|ifdef|ifndef|elif)\b.*\b(__linux__|__APPLE__|Q_OS_MACOS|Q_OS_MAC|Q_OS_DARWIN|"
    r"TCP_SYNCNT|IPPROTO_MPTCP|MSG_NOSIGNAL|SO_NOSIGPIPE)\b",
    re.M)
# Linux's other names stay defined here (Qt's own headers need __linux to
# know the system), and __APPLE__ cannot be given: a branch on them in a
# source compiled here would go unchecked.
UNCHECKABLE = re.compile(r"\b(__linux|linux|__gnu_linux__|Q_OS_LINUX|__APPLE__)\b")
CONDITIONAL = re.compile(r"^\s*#\s*(?:if|ifdef|ifndef|elif)\b(.*)$", re.M)


def unchecked_names(text):
    names = set()
    for condition in CONDITIONAL.findall(text):
        names.update(UNCHECKABLE.findall(re.sub(r"//.*|/\*.*?\*/", "", condition)))
    return sorted(names)
INCLUDE = re.compile(r'^\s*#\s*(?:include|import)\s*[<"]([^>"]+)[>"]', re.M)

# Headers only Apple's SDK has (or whose Linux namesake declares other
# things): a source including one is left out, with this reason.
APPLE_ONLY = [
    (re.compile(r"^net/route\.h$"),
     "the routing socket's messages (rt_msghdr, RTM_*) are the BSDs'; Linux's <net/route.h> has none"),
    (re.compile(r"^sys/sysctl\.h$"), "sysctl(3) and its NET_RT_* tables are the BSDs' (glibc has no <sys/sysctl.h>)"),
    (re.compile(r"^sys/event\.h$"), "kqueue(2) is the BSDs'"),
    (re.compile(r"^net/if_(dl|types|var)\.h$"), "AF_LINK's link-level addresses are the BSDs'"),
    (re.compile(r"^(mach|mach-o|os|dispatch)/|^(libproc|crt_externs|TargetConditionals)\.h$"),
     "a Darwin system header"),
    (re.compile(r"^(AppKit|Foundation|CoreFoundation|CoreServices|Security|ServiceManagement|"
                r"SystemConfiguration|UserNotifications|Network|IOKit)/"),
     "an Apple framework"),
]

PRELUDE = """\
// The stand-in's view of the Mac (mac_branch_check.py): Linux's headers with
// what Linux alone has taken out and what the Mac's code names put in.
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#undef TCP_SYNCNT
#undef IPPROTO_MPTCP
#undef MSG_NOSIGNAL
#define SO_NOSIGPIPE 0x1022
#define IP_BOUND_IF 25
#define IPV6_BOUND_IF 125
// Darwin's <netinet/tcp.h>: TCP_CONNECTION_INFO and its structure, as
// Apple's header declares them.
#define TCP_CONNECTION_INFO 0x106
struct tcp_connection_info {
    u_int8_t tcpi_state;
    u_int8_t tcpi_snd_wscale;
    u_int8_t tcpi_rcv_wscale;
    u_int8_t __pad1;
    u_int32_t tcpi_options;
    u_int32_t tcpi_flags;
    u_int32_t tcpi_rto;
    u_int32_t tcpi_maxseg;
    u_int32_t tcpi_snd_ssthresh;
    u_int32_t tcpi_snd_cwnd;
    u_int32_t tcpi_snd_wnd;
    u_int32_t tcpi_snd_sbbytes;
    u_int32_t tcpi_rcv_wnd;
    u_int32_t tcpi_rttcur;
    u_int32_t tcpi_srtt;
    u_int32_t tcpi_rttvar;
    u_int32_t tcpi_tfo_flags;
    u_int64_t tcpi_txpackets __attribute__((aligned(8)));
    u_int64_t tcpi_txbytes __attribute__((aligned(8)));
    u_int64_t tcpi_txretransmitbytes __attribute__((aligned(8)));
    u_int64_t tcpi_rxpackets __attribute__((aligned(8)));
    u_int64_t tcpi_rxbytes __attribute__((aligned(8)));
    u_int64_t tcpi_rxoutoforderbytes __attribute__((aligned(8)));
    u_int64_t tcpi_txretransmitpackets __attribute__((aligned(8)));
};
// Darwin's <string.h> under __STDC_WANT_LIB_EXT1__: memset_s (C11 Annex K),
// which glibc has not.
#include <stddef.h>
typedef int errno_t;
typedef size_t rsize_t;
extern "C" errno_t memset_s(void* s, rsize_t smax, int c, rsize_t n);
"""


def project_sources():
    listed = subprocess.run(["git", "ls-files", "*.cpp", "*.h", "*.mm"], cwd=ROOT, check=True,
                            capture_output=True, text=True).stdout.split()
    return [os.path.join(ROOT, path) for path in listed]


def read(path):
    with open(path, encoding="utf-8") as f:
        return f.read()


def compile_commands(builds):
    commands = {}
    for build in builds:
        path = os.path.join(build, "compile_commands.json")
        if not os.path.exists(path):
            continue
        with open(path, encoding="utf-8") as f:
            for entry in json.load(f):
                commands.setdefault(os.path.realpath(entry["file"]), entry)
    return commands


def mac_arguments(entry, source, prelude):
    """The build's command for entry, turned into clang's syntax check of
    source as the Mac's branch."""
    arguments = entry["arguments"] if "arguments" in entry else shlex.split(entry["command"])
    kept = []
    skip = False
    for argument in arguments[1:]:
        if skip:
            skip = False
            continue
        if argument in ("-o", "-c", "-MF", "-MT", "-MQ"):
            skip = True
            continue
        if argument == entry["file"] or os.path.realpath(os.path.join(entry["directory"], argument)) == \
                os.path.realpath(entry["file"]):
            continue
        kept.append(argument)
    return (["clang++"] + kept +
            ["-fsyntax-only", "-Werror", "-stdlib=libc++", "-D_LIBCPP_HAS_THREAD_API_PTHREAD", "-U__linux__", "-DQ_OS_MACOS",
             "-include", prelude, source])


def apple_only_reason(text):
    for header in INCLUDE.findall(text):
        for pattern, reason in APPLE_ONLY:
            if pattern.search(header):
                return f"<{header}>: {reason}"
    return None


def main():
    builds = [os.path.abspath(b) for b in sys.argv[1:]] or [os.path.join(ROOT, "build")]
    commands = compile_commands(builds)
    if not commands:
        print(f"mac_branch_check: no compile_commands.json in {builds[0]}; build first", file=sys.stderr)
        return 1
    print("mac_branch_check: a stand-in on Linux, not a Mac build: clang compiles the Mac's branches "
          "with Linux's headers; only a Mac confirms what Apple's SDK declares")

    sources = project_sources()
    texts = {path: read(path) for path in sources}
    failures = []

    branched_headers = {p for p, t in texts.items() if p.endswith(".h") and BRANCH.search(t)}
    targets = {}   # source -> compile command entry
    left_out = {}  # source -> reason
    for path, text in texts.items():
        if path.endswith(".h"):
            continue
        name = os.path.basename(path)
        mac_only = name.endswith(".mm") or re.search(r"_macos\.cpp$", name)
        includes_branched = any(os.path.join(ROOT, inc) in branched_headers for inc in INCLUDE.findall(text))
        if not (mac_only or BRANCH.search(text) or includes_branched):
            continue
        if re.search(r"_linux\.cpp$|netlink", name):
            continue  # Linux's own pieces: a Mac never builds them
        if name.endswith(".mm"):
            left_out[path] = "Objective-C++ against AppKit"
            continue
        reason = apple_only_reason(text)
        if reason:
            left_out[path] = reason
            continue
        entry = commands.get(os.path.realpath(path))
        if entry is None and mac_only:
            # Not built on Linux: its room's flags, from the Linux sibling.
            entry = commands.get(os.path.realpath(path.replace("_macos.cpp", "_linux.cpp")))
        if entry is None:
            left_out[path] = "no compile command in these builds (built only by another preset)"
            continue
        targets[path] = entry
        names = unchecked_names(text)
        if names:
            failures.append((os.path.relpath(path, ROOT),
                             f"branches on {', '.join(names)}, which this check cannot set as the Mac "
                             "has them; test __linux__ (or Q_OS_MACOS in the window)"))

    with tempfile.TemporaryDirectory() as folder:
        prelude = os.path.join(folder, "mac_prelude.h")
        with open(prelude, "w", encoding="utf-8") as f:
            f.write(PRELUDE)

        def check(path):
            entry = targets[path]
            run = subprocess.run(mac_arguments(entry, path, prelude), cwd=entry["directory"],
                                 capture_output=True, text=True)
            return path, run.returncode, run.stderr

        jobs = min(8, os.cpu_count() or 2)
        with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
            for path, status, errors in pool.map(check, sorted(targets)):
                relative = os.path.relpath(path, ROOT)
                if status == 0:
                    print(f"  compiled as the Mac's: {relative}")
                else:
                    print(f"  FAILED as the Mac's: {relative}\n{errors}")
                    failures.append((relative, "does not compile as the Mac's branch"))
    for path in sorted(left_out):
        print(f"  left out: {os.path.relpath(path, ROOT)}: {left_out[path]}")
    for path, why in failures:
        print(f"mac_branch_check: {path}: {why}", file=sys.stderr)
    print(f"mac_branch_check: {len(targets) - sum(1 for _, w in failures if w.startswith('does'))} "
          f"compiled as the Mac's branch, {len(left_out)} left out, {len(failures)} failed "
          "(a stand-in, not a Mac build)")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
