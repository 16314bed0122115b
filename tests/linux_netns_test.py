#!/usr/bin/env python3
"""The Linux collector on real links, in network namespaces of the test's
own: veths with and without a global address, a tun device held open and one
not, a bridge with an address and its member, a down link, an IPv6-only link,
two default routes with different metrics, the lower one over the tun device.
`corridex --json` (the default collector on Linux) must report what the
namespace has, and `--report --probe` measure its real uplinks, each over its
own link. Traffic stays between the test's namespaces. Needs root; skips
otherwise."""
import json
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from root_checks import check, finish, require_root, skip  # noqa: E402

program = sys.argv[1]
schema = sys.argv[2] if len(sys.argv) > 2 else None


require_root("creating network namespaces")
if subprocess.run(["ip", "-V"], capture_output=True).returncode != 0:
    skip("the ip command (iproute2) is missing")
if not os.path.exists("/dev/net/tun"):
    skip("this machine has no /dev/net/tun")

ns = f"cdx-lx-{os.getpid()}"
far = f"cdx-lxfar-{os.getpid()}"
holder = None
work = tempfile.mkdtemp(prefix="corridex-linux-")
env = {k: v for k, v in os.environ.items() if k != "CORRIDEX_COLLECTOR"}


def run(*args, check=True, **kw):
    return subprocess.run(list(args), check=check, capture_output=True, text=True, **kw)


def ip(*args, where=None):
    run("ip", "-n", where or ns, *args)


# Opens the tun device and holds it, so that it has carrier.
HOLD_TUN = r"""
import fcntl, struct, sys, time
fd = open("/dev/net/tun", "r+b", buffering=0)
fcntl.ioctl(fd, 0x400454ca, struct.pack("16sH", b"tun-open", 0x0001 | 0x1000))
print("held", flush=True)
time.sleep(600)
"""


def corridex(*options):
    """The program in the namespace, with a resolv.conf of the test's own
    bound over /etc/resolv.conf in a mount namespace of its own."""
    shell = (f"mount --bind {work}/resolv.conf /etc/resolv.conf && "
             f"exec {program} {' '.join(options)}")
    return run("unshare", "--mount", "--propagation", "private", "ip", "netns", "exec", ns,
               "/bin/sh", "-c", shell, env=env, check=False)


try:
    for name in (ns, far):
        if run("ip", "netns", "add", name, check=False).returncode != 0:
            skip("this machine does not allow new network namespaces")
    with open(f"{work}/resolv.conf", "w") as f:
        f.write("# the test's\nnameserver 10.98.1.53\nnameserver 2001:db8:98::53\n")
    ip("link", "set", "lo", "up")
    ip("link", "set", "lo", "up", where=far)
    # A veth with a global address, its far end in the other namespace.
    ip("link", "add", "v-global", "type", "veth", "peer", "name", "v-global-far")
    ip("link", "set", "v-global-far", "netns", far)
    ip("address", "add", "10.98.1.2/24", "dev", "v-global")
    ip("link", "set", "v-global", "up")
    ip("address", "add", "10.98.1.1/24", "dev", "v-global-far", where=far)
    ip("link", "set", "v-global-far", "up", where=far)
    # A veth with only its link-local address.
    ip("link", "add", "v-local", "type", "veth", "peer", "name", "v-local-peer")
    ip("link", "set", "v-local", "up")
    ip("link", "set", "v-local-peer", "up")
    # IPv6 alone, with a global address.
    ip("link", "add", "v6only", "type", "veth", "peer", "name", "v6only-far")
    ip("link", "set", "v6only-far", "netns", far)
    ip("address", "add", "2001:db8:98::2/64", "dev", "v6only", "nodad")
    ip("link", "set", "v6only", "up")
    ip("link", "set", "v6only-far", "up", where=far)
    # A bridge with an address, and its member.
    ip("link", "add", "br0", "type", "bridge")
    ip("link", "add", "br-m", "type", "veth", "peer", "name", "br-m-peer")
    ip("link", "set", "br-m", "master", "br0")
    ip("address", "add", "10.98.4.1/24", "dev", "br0")
    ip("address", "add", "10.98.5.1/24", "dev", "br-m")
    for link in ("br-m", "br-m-peer", "br0"):
        ip("link", "set", link, "up")
    # A down link with an address.
    ip("link", "add", "d-down", "type", "veth", "peer", "name", "d-down-peer")
    ip("address", "add", "10.98.6.1/24", "dev", "d-down")
    # Two tun devices: one held open (it has carrier), one not.
    for tun in ("tun-open", "tun-closed"):
        ip("tuntap", "add", "mode", "tun", "name", tun)
        ip("address", "add", "10.98.3.1/32" if tun == "tun-open" else "10.98.7.1/32",
           "dev", tun)
        ip("link", "set", tun, "up")
    holder = subprocess.Popen(["ip", "netns", "exec", ns, "/usr/bin/python3", "-c", HOLD_TUN],
                              stdout=subprocess.PIPE, text=True)
    check(holder.stdout.readline().strip() == "held", "the tun device is held open")
    # Two default routes: the lower metric over the tun device.
    ip("route", "add", "default", "via", "10.98.1.1", "dev", "v-global", "metric", "100")
    ip("route", "add", "default", "dev", "tun-open", "metric", "50")

    result = corridex("--json")
    check(result.returncode == 0, f"--json exits 0 ({result.returncode}: {result.stderr})")
    document = json.loads(result.stdout)
    facts = document["facts"]
    check(document["collector"] == "linux", "the Linux collector wrote it")
    check(facts["activeInterfaces"] == sorted(
        ["br-m", "br-m-peer", "br0", "tun-open", "v-global", "v-local", "v-local-peer",
         "v6only"]),
        f"active: the links up with carrier ({facts['activeInterfaces']})")
    check(facts["tunnels"] == ["tun-open"], f"tunnels: the held tun device ({facts['tunnels']})")
    check(facts["ethernetCandidates"] == ["v-global", "v6only"],
          f"candidates: Ethernet with a global address ({facts['ethernetCandidates']})")
    check(facts["defaultRouteInterface"] == "tun-open",
          f"default route: the lower metric ({facts['defaultRouteInterface']})")
    check(facts["resolverCount"] == 2, "the resolvers of resolv.conf")
    check(facts["wifi"] == {"device": None, "power": "unknown"}, "no Wi-Fi here")
    cards = document["cards"]
    check(cards[0]["title"] == "Linux network state" and cards[0]["value"] == "8 active interfaces",
          f"the first card ({cards[0]['value']})")
    check(cards[2]["value"] == "tun-open" and cards[3]["value"] == "v-global, v6only",
          "the tunnel and candidate cards")
    check([c["path"] for c in facts["commands"]][:3] == ["rtnetlink"] * 3
          and all(c["outcome"] == "ran" for c in facts["commands"]),
          "every source was read")
    if schema is not None:
        try:
            import jsonschema
            jsonschema.Draft202012Validator(json.load(open(schema))).validate(document)
            check(True, "the report matches the schema")
        except ImportError:
            print("(python3-jsonschema missing: the schema is checked elsewhere)")

    # Each uplink measured over its own link: the far end refuses port 9,
    # which is an answer; nothing answers inside the tun device.
    probe = corridex("--report", "--probe", "--probe-target", "10.98.1.1:9")
    check(probe.returncode == 0, f"--probe exits 0 ({probe.stderr})")
    lines = {line.split(" ")[0]: line for line in probe.stdout.splitlines()
             if " to 10.98.1.1:9: " in line}
    print(probe.stdout[probe.stdout.find("PATH QUALITY"):])
    check(set(lines) == {"v-global", "v6only", "tun-open"}, f"three uplinks probed ({list(lines)})")
    check("10/10 answered" in lines.get("v-global", "") and ", usable" in lines.get("v-global", ""),
          "v-global answers over its own link")
    check("0/10 answered" in lines.get("tun-open", ""), "nothing answers inside the tun device")
    check("0/10 answered" in lines.get("v6only", ""), "no IPv4 path over the IPv6-only link")
    check("1 usable path: v-global" in probe.stdout, "the verdict")
finally:
    if holder is not None:
        holder.kill()
        holder.wait()
    for name in (ns, far):
        run("ip", "netns", "del", name, check=False)
    subprocess.run(["rm", "-rf", work])

finish()
