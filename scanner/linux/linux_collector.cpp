#include "scanner/linux/linux_collector.h"

#include "scanner/unicode_text.h"
#include "system/small_file.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <optional>
#include <set>

namespace corridex {
namespace {

using Clock = std::chrono::steady_clock;

// <linux/if.h> and <linux/if_arp.h>, spelled here so that the reading of the
// records builds on every system.
constexpr unsigned linkUp = 0x1;
constexpr unsigned linkLoopback = 0x8;
constexpr unsigned linkPointToPoint = 0x10;
constexpr unsigned linkRunning = 0x40;
constexpr unsigned linkLowerUp = 0x10000;
constexpr unsigned char operUnknown = 0;
constexpr unsigned short ethernetType = 1;
constexpr int inet4 = 2;

const char* const resolvedStub = "127.0.0.53";

// Times one source and records how reading it ended: read to its end, or
// unreadable for the system's reason.
class SourceLog {
  public:
    template <typename Read>
    auto read(std::string path, std::vector<std::string> arguments, Read reading) {
        const auto started = Clock::now();
        auto result = reading();
        CommandOutcome outcome = CommandOutcome::exited(0);
        if (const Reason* reason = std::get_if<Reason>(&result)) {
            outcome = CommandOutcome::notRun(CommandOutcome::Ending::unreadable, reason->message);
        }
        outcome.duration =
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started);
        records_.push_back({std::move(path), std::move(arguments), std::move(outcome)});
        return result;
    }
    std::vector<CommandRecord> take() { return std::move(records_); }

  private:
    std::vector<CommandRecord> records_;
};

template <typename Value> Value valueOr(ValueOrReason<Value>&& read) {
    auto* value = std::get_if<Value>(&read);
    return value != nullptr ? std::move(*value) : Value{};
}

std::string pathIn(const std::string& folder, const std::string& name) {
    std::string path = folder;
    path += '/';
    path += name;
    return path;
}

std::string trimmedText(ValueOrReason<std::string>&& read) {
    const auto* text = std::get_if<std::string>(&read);
    return text == nullptr ? std::string()
                           : std::string(text::trim(*text, text::TrimSet::whitespaceAndNewlines));
}

bool isActive(const LinkRecord& link) {
    if ((link.flags & linkLoopback) != 0 || (link.flags & linkUp) == 0) {
        return false;
    }
    // A link that cannot tell its carrier reports its state as unknown.
    return (link.flags & linkLowerUp) != 0 ||
           ((link.flags & linkRunning) != 0 && link.operState == operUnknown);
}

bool isTunnel(const LinkRecord& link) {
    static const std::set<std::string, std::less<>> kinds = {"wireguard", "ppp", "ipip", "gre",
                                                             "sit",       "vti", "xfrm"};
    if (kinds.contains(link.kind) || (link.kind == "tun" && link.type != ethernetType)) {
        return true;
    }
    return (link.flags & linkPointToPoint) != 0 && !link.hasLinkAddress;
}

// What sysfs says of one link.
struct SysfsLink {
    bool wireless = false;
    bool hasDevice = false;
    bool onUsb = false;
    std::string phy; // the wiphy's name, "phy0"
};

std::vector<RadioSwitch> wlanSwitches(const std::string& folder,
                                      const std::vector<std::string>& entries) {
    std::vector<RadioSwitch> switches;
    for (const std::string& entry : entries) {
        const std::string at = pathIn(folder, entry);
        if (trimmedText(readSmallFile(at + "/type", 64)) != "wlan") {
            continue;
        }
        switches.push_back({trimmedText(readSmallFile(at + "/name", 256)),
                            trimmedText(readSmallFile(at + "/soft", 16)) == "1",
                            trimmedText(readSmallFile(at + "/hard", 16)) == "1"});
    }
    return switches;
}

std::string joinedLines(const std::vector<std::string>& lines, std::size_t most) {
    std::string joined;
    for (std::size_t i = 0; i < lines.size() && i < most; ++i) {
        if (i > 0) {
            joined.push_back('\n');
        }
        joined += lines[i];
    }
    return joined;
}

class LinuxCollector : public FactCollector {
  public:
    explicit LinuxCollector(LinuxSources sources) : sources_(std::move(sources)) {}

    [[nodiscard]] FactSystem system() const override { return FactSystem::linuxKernel; }

    [[nodiscard]] CollectedFacts collect(const CommandRunner& /*run*/) const override {
        SourceLog log;
        NetworkFacts facts;
        facts.system = FactSystem::linuxKernel;
        auto links = valueOr(log.read("rtnetlink", {"RTM_GETLINK"}, sources_.links));
        auto addresses = valueOr(log.read("rtnetlink", {"RTM_GETADDR"}, sources_.addresses));
        auto routes = valueOr(log.read("rtnetlink", {"RTM_GETROUTE"}, sources_.routes));
        std::sort(links.begin(), links.end(),
                  [](const LinkRecord& a, const LinkRecord& b) { return a.name < b.name; });
        const std::map<int, const LinkRecord*> byIndex = indexed(links);

        const std::string netFolder = sources_.sysRoot + "/class/net";
        auto netRead = log.read(netFolder, {}, [&] { return folderNames(netFolder); });
        std::map<std::string, SysfsLink> sysfs;
        if (const auto* names = std::get_if<std::vector<std::string>>(&netRead)) {
            for (const std::string& name : *names) {
                sysfs[name] = sysfsLink(pathIn(netFolder, name));
            }
        }
        const auto isWireless = [&](const LinkRecord& link) {
            const auto found = sysfs.find(link.name);
            return found != sysfs.end() && found->second.wireless;
        };

        std::map<int, bool> addressed;
        std::map<int, bool> global;
        for (const AddressRecord& address : addresses) {
            addressed[address.index] = true;
            global[address.index] = global[address.index] || address.global;
        }
        for (const LinkRecord& link : links) {
            if (!isActive(link)) {
                continue;
            }
            facts.activeInterfaces.push_back(link.name);
            const bool tunnel = isTunnel(link) && addressed[link.index];
            if (tunnel) {
                facts.tunnels.push_back(link.name);
            } else if (link.type == ethernetType && !isWireless(link) && link.kind != "bridge" &&
                       !enslaved(link, byIndex) && global[link.index]) {
                facts.ethernetCandidates.push_back(link.name);
            }
        }
        facts.defaultRouteInterface = defaultRoute(routes, byIndex);

        // Wi-Fi: the first wireless link by name, and its power from rfkill.
        for (const auto& [name, link] : sysfs) {
            if (link.wireless) {
                facts.wifi.device = name;
                break;
            }
        }
        const std::string rfkillFolder = sources_.sysRoot + "/class/rfkill";
        auto rfkillRead =
            log.read(rfkillFolder, {}, [&]() -> ValueOrReason<std::vector<std::string>> {
                if (!pathExists(rfkillFolder)) {
                    return std::vector<std::string>{}; // no rfkill: nothing to read
                }
                return folderNames(rfkillFolder);
            });
        if (const Reason* reason = std::get_if<Reason>(&rfkillRead)) {
            facts.wifi.unread = UnreadSource{rfkillFolder, reason->message};
        } else {
            readPower(facts.wifi, sysfs,
                      wlanSwitches(rfkillFolder, std::get<std::vector<std::string>>(rfkillRead)));
        }

        readHardwarePorts(facts, sysfs);
        if (const Reason* reason = std::get_if<Reason>(&netRead)) {
            facts.hardwarePortsUnread = UnreadSource{netFolder, reason->message};
        }
        readResolvers(facts, log);
        return {std::move(facts), log.take()};
    }

  private:
    static std::map<int, const LinkRecord*> indexed(const std::vector<LinkRecord>& links) {
        std::map<int, const LinkRecord*> byIndex;
        for (const LinkRecord& link : links) {
            byIndex[link.index] = &link;
        }
        return byIndex;
    }

    static bool enslaved(const LinkRecord& link, const std::map<int, const LinkRecord*>& byIndex) {
        const auto master = byIndex.find(link.master);
        return link.master != 0 && master != byIndex.end() &&
               (master->second->kind == "bridge" || master->second->kind == "bond");
    }

    // IPv4 before IPv6, then the lowest metric.
    static std::optional<std::string>
    defaultRoute(std::vector<DefaultRouteRecord> routes,
                 const std::map<int, const LinkRecord*>& byIndex) {
        std::stable_sort(routes.begin(), routes.end(), [](const auto& a, const auto& b) {
            return std::pair(a.family != inet4, a.metric) < std::pair(b.family != inet4, b.metric);
        });
        for (const DefaultRouteRecord& route : routes) {
            if (const auto link = byIndex.find(route.index); link != byIndex.end()) {
                return link->second->name;
            }
        }
        return std::nullopt;
    }

    static SysfsLink sysfsLink(const std::string& at) {
        SysfsLink link;
        link.wireless = pathExists(at + "/wireless") || pathExists(at + "/phy80211");
        link.hasDevice = pathExists(at + "/device");
        link.onUsb = link.hasDevice && linkTargetName(at + "/device/subsystem") == "usb";
        link.phy = trimmedText(readSmallFile(at + "/phy80211/name", 256));
        return link;
    }

    static void readPower(WifiFacts& wifi, const std::map<std::string, SysfsLink>& sysfs,
                          const std::vector<RadioSwitch>& switches) {
        if (switches.empty()) {
            wifi.power = WifiPower::unknown;
            return;
        }
        // The switch of the Wi-Fi device's wiphy, or the first of type wlan.
        const RadioSwitch* chosen = &switches.front();
        if (wifi.device) {
            const std::string& phy = sysfs.at(*wifi.device).phy;
            for (const RadioSwitch& candidate : switches) {
                if (!phy.empty() && candidate.name == phy) {
                    chosen = &candidate;
                }
            }
        }
        wifi.power = chosen->softBlocked || chosen->hardBlocked ? WifiPower::off : WifiPower::on;
        wifi.radioSwitch = *chosen;
    }

    static void readHardwarePorts(NetworkFacts& facts,
                                  const std::map<std::string, SysfsLink>& sysfs) {
        for (const auto& [name, link] : sysfs) {
            if (!link.hasDevice) {
                continue;
            }
            const char* port = link.wireless ? "Wi-Fi" : link.onUsb ? "USB Ethernet" : "Ethernet";
            facts.hardwarePorts.push_back({port, name});
        }
    }

    void readResolvers(NetworkFacts& facts, SourceLog& log) const {
        const std::string path = sources_.etcRoot + "/resolv.conf";
        auto read = log.read(path, {}, [&] { return readSmallFile(path); });
        if (const Reason* reason = std::get_if<Reason>(&read)) {
            facts.dnsDetail = path + ": " + reason->message;
            return;
        }
        // A file of anyone's making: read as UTF-8, ill-formed bytes replaced.
        std::vector<std::string> servers =
            nameserverLines(text::decodeUtf8Lossy(std::get<std::string>(read)));
        // systemd-resolved's stub alone: the servers behind it are in its
        // own file.
        if (!servers.empty() && std::all_of(servers.begin(), servers.end(), [](const auto& line) {
                return line == std::string("nameserver ") + resolvedStub;
            })) {
            const std::string resolved = sources_.runRoot + "/systemd/resolve/resolv.conf";
            auto behind = log.read(resolved, {}, [&] { return readSmallFile(resolved); });
            if (const auto* text = std::get_if<std::string>(&behind)) {
                if (std::vector<std::string> upstream =
                        nameserverLines(text::decodeUtf8Lossy(*text));
                    !upstream.empty()) {
                    servers = std::move(upstream);
                }
            }
        }
        facts.resolverCount = servers.size();
        facts.dnsDetail = servers.empty() ? "No DNS output returned." : joinedLines(servers, 18);
    }

    LinuxSources sources_;
};

} // namespace

std::vector<std::string> nameserverLines(std::string_view resolvConf) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < resolvConf.size()) {
        std::size_t end = resolvConf.find('\n', start);
        if (end == std::string_view::npos) {
            end = resolvConf.size();
        }
        std::string_view line =
            text::trim(resolvConf.substr(start, end - start), text::TrimSet::whitespaceAndNewlines);
        start = end + 1;
        constexpr std::string_view keyword = "nameserver";
        if (!line.starts_with(keyword) || line.size() == keyword.size() ||
            (line[keyword.size()] != ' ' && line[keyword.size()] != '\t')) {
            continue;
        }
        std::string_view address =
            text::trim(line.substr(keyword.size()), text::TrimSet::whitespaceAndNewlines);
        // The address is the first word; a comment may follow.
        address = address.substr(0, address.find_first_of(" \t#;"));
        if (!address.empty()) {
            lines.push_back("nameserver " + std::string(address));
        }
    }
    return lines;
}

std::shared_ptr<const FactCollector> linuxCollector(LinuxSources sources) {
    return std::make_shared<const LinuxCollector>(std::move(sources));
}

} // namespace corridex
