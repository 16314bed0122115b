"""A small network of namespaces for the probe test and benchmark: a client
namespace whose interfaces are named as on a Mac, each reaching one server
namespace through a namespace of its own, either a plain bridge, a bridge
that drops a share of the client's connection attempts (nftables), or a
link that delays both directions (vde_switch --hub on one tap and
wirefilter to the other: this kernel has no netem). Traffic stays inside
these namespaces. Needs root, iproute2, vde2 and nftables."""
import os
import shutil
import signal
import subprocess
import sys
import tempfile

SERVER = "10.99.0.1"
PORT = 8443


def run(*args, check=True, input=None):
    return subprocess.run(list(args), check=check, capture_output=True, text=True, input=input)


def missing_tools():
    return [tool for tool in ("ip", "vde_switch", "wirefilter", "nft") if shutil.which(tool) is None]


class Lab:
    def __init__(self, tag):
        self.tag = tag
        self.client = f"cdx-cli-{tag}"
        self.server = f"cdx-srv-{tag}"
        self.namespaces = []
        self.background = []
        self.switches = []
        self.filters = {}  # each delayed link's middle namespace: its wirefilter
        self.work = tempfile.mkdtemp(prefix="cdx-lab-")
        for ns in (self.client, self.server):
            self.add_namespace(ns)
        self.ip(self.server, "addr", "add", f"{SERVER}/32", "dev", "lo")
        self.background.append(subprocess.Popen(
            ["ip", "netns", "exec", self.server, sys.executable, "-c",
             "import socket\ns=socket.socket()\n"
             "s.setsockopt(socket.SOL_SOCKET,socket.SO_REUSEADDR,1)\n"
             f"s.bind(('{SERVER}',{PORT}))\ns.listen(256)\n"
             # As a real server does, keep each connection until the client
             # ends it.
             "import threading\n"
             "def serve(c):\n"
             " try:\n  while c.recv(4096):\n   pass\n except OSError:\n  pass\n c.close()\n"
             "while True:\n c,_=s.accept()\n threading.Thread(target=serve,args=(c,),daemon=True).start()\n"]))
        self.links = 0

    def add_namespace(self, ns):
        run("ip", "netns", "add", ns)
        self.namespaces.append(ns)
        # No IPv6: its router and neighbour messages would move the counters.
        for key in ("all", "default"):
            run("ip", "netns", "exec", ns, "sysctl", "-qw", f"net.ipv6.conf.{key}.disable_ipv6=1")
        self.ip(ns, "link", "set", "lo", "up")

    @staticmethod
    def ip(ns, *args):
        run("ip", "-n", ns, *args)

    def bridge(self, ns, name, members):
        self.ip(ns, "link", "add", name, "type", "bridge")
        for member in members:
            self.ip(ns, "link", "set", member, "master", name)
            self.ip(ns, "link", "set", member, "up")
        self.ip(ns, "link", "set", name, "up")

    def link(self, interface, delay_ms=None, jitter_ms=0, loss_percent=None, metric=None):
        """A path from the client's interface to the server. Returns the
        namespace in the middle."""
        self.links += 1
        n = self.links
        middle = f"cdx-p{n}-{self.tag}"
        self.add_namespace(middle)
        self.ip(self.client, "link", "add", interface, "type", "veth", "peer", "name", "in",
                "netns", middle)
        self.ip(middle, "link", "add", "out", "type", "veth", "peer", "name", f"s{n}", "netns",
                self.server)
        if delay_ms is None:
            self.bridge(middle, "bridge0", ["in", "out"])
        else:
            for tap in ("tapA", "tapB"):
                self.ip(middle, "tuntap", "add", tap, "mode", "tap")
            self.bridge(middle, "br-in", ["in", "tapA"])
            self.bridge(middle, "br-out", ["tapB", "out"])
            self.switches.append(os.path.join(self.work, f"switch{n}"))
            run("ip", "netns", "exec", middle, "vde_switch", "--daemon", "--hub", "--tap", "tapA",
                "--sock", self.switches[-1], "--pidfile", self.switches[-1] + ".pid")
            self.delay(middle, delay_ms, jitter_ms)
            self.filters[middle]["switch"] = self.switches[-1]
        if loss_percent is not None:
            # Only the client's opening SYNs are dropped: a lost ACK or reset
            # would leave the server retransmitting its SYN-ACK after the
            # probe's socket is gone, and the client's kernel would answer
            # that by the routing table, by another link.
            rules = ("table bridge loss {\n chain forward {\n  type filter hook forward priority 0;\n"
                     f'  iifname "in" tcp flags & (syn | ack) == syn '
                     f'numgen random mod 100 < {loss_percent} drop\n }}\n}}\n')
            run("ip", "netns", "exec", middle, "nft", "-f", "-", input=rules)
        self.ip(self.client, "addr", "add", f"10.0.{n}.1/24", "dev", interface)
        self.ip(self.client, "link", "set", interface, "up")
        self.ip(self.server, "addr", "add", f"10.0.{n}.2/24", "dev", f"s{n}")
        self.ip(self.server, "link", "set", f"s{n}", "up")
        # Each link its own route to the server, the first link's preferred.
        self.ip(self.client, "route", "add", SERVER, "via", f"10.0.{n}.2", "dev", interface,
                "metric", str(10 * (n - 1) if metric is None else metric))
        return middle

    def delay(self, middle, delay_ms, jitter_ms=0):
        """(Re)starts the wirefilter of a delayed link: the one running is
        stopped by its process group, which this lab started."""
        previous = self.filters.get(middle)
        switch = previous["switch"] if previous else self.switches[-1]
        if previous:
            self.stop_group(previous["process"])
        log = open(os.path.join(self.work, "wirefilter.log"), "a")
        spec = f"{delay_ms}+{jitter_ms}" if jitter_ms else f"{delay_ms}"
        process = subprocess.Popen(
            ["ip", "netns", "exec", middle, "sh", "-c",
             f"sleep infinity | wirefilter -v {switch}:tap://tapB -d {spec}"],
            stdin=subprocess.DEVNULL, stdout=log, stderr=log, start_new_session=True)
        self.filters[middle] = {"switch": switch, "process": process}

    @staticmethod
    def stop_group(process):
        try:
            os.killpg(process.pid, signal.SIGTERM)
        except OSError:
            pass
        process.wait()

    def unrouted(self, interface):
        """An interface that is up and addressed, with no route to the server."""
        self.ip(self.client, "link", "add", interface, "type", "veth", "peer", "name",
                interface + "-peer")
        self.ip(self.client, "addr", "add", "10.0.200.1/24", "dev", interface)
        for name in (interface, interface + "-peer"):
            self.ip(self.client, "link", "set", name, "up")

    def tx_packets(self, interface):
        return int(run("ip", "netns", "exec", self.client, "cat",
                       f"/sys/class/net/{interface}/statistics/tx_packets").stdout)

    def standins(self, active, wifi="en0"):
        """macOS tools that list the ports en0 (Wi-Fi), en5 and en7 and show the
        given interfaces active; a folder to put over /usr/sbin."""
        folder = os.path.join(self.work, "tools-" + "-".join(active))
        os.makedirs(folder, exist_ok=True)
        ports = (f"Hardware Port: Wi-Fi\\nDevice: {wifi}\\n\\nHardware Port: USB 10/100/1000 LAN\\n"
                 "Device: en5\\n\\nHardware Port: Thunderbolt Ethernet\\nDevice: en7\\n")
        blocks = "".join(f"{name}: flags=8863<UP,BROADCAST,SMART,RUNNING,SIMPLEX,MULTICAST> "
                         f"mtu 1500\\n\\tstatus: active\\n" for name in active)
        scripts = {
            "networksetup": f'case "$1" in -listallhardwareports) printf "{ports}";; '
                            f'-getairportpower) echo "Wi-Fi Power ($2): On";; esac',
            "ifconfig": f'printf "{blocks}"',
            "route": f'echo "   interface: {wifi}"',
            "scutil": "true",
        }
        for name, body in scripts.items():
            path = os.path.join(folder, name)
            with open(path, "w") as f:
                f.write("#!/bin/sh\n" + body + "\n")
            os.chmod(path, 0o755)
        return folder

    def corridex(self, program, tools, *options):
        """Runs the program in the client namespace with the stand-in tools
        over /usr/sbin in a mount namespace of its own; returns its output."""
        shell = (f"mount -t tmpfs cdx-standins /usr/sbin && cp {tools}/* /usr/sbin/ && "
                 f"exec {program} {' '.join(options)}")
        return run("unshare", "--mount", "--propagation", "private", "ip", "netns", "exec",
                   self.client, "/bin/sh", "-c", shell).stdout

    def close(self):
        for wirefilter in self.filters.values():
            self.stop_group(wirefilter["process"])
        for child in self.background:
            child.kill()
            child.wait()
        for switch in self.switches:
            try:
                with open(switch + ".pid") as f:
                    os.kill(int(f.read()), signal.SIGTERM)
            except (OSError, ValueError):
                pass
        for ns in self.namespaces:
            for pid in run("ip", "netns", "pids", ns, check=False).stdout.split():
                try:
                    os.kill(int(pid), signal.SIGKILL)
                except OSError:
                    pass
            run("ip", "netns", "del", ns, check=False)
        shutil.rmtree(self.work, ignore_errors=True)
