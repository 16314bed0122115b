#include "tunnel/link_watch.h"

#include "system/link_snapshot.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <utility>

namespace corridex {

std::optional<std::vector<LinkLook>> lookAtLinks(const std::vector<std::string>& interfaces,
                                                 int family) {
    const auto routes = dumpDefaultRoutes();
    const auto* found = std::get_if<std::vector<DefaultRouteRecord>>(&routes);
    ifaddrs* all = nullptr;
    if (found == nullptr || ::getifaddrs(&all) != 0) {
        return std::nullopt;
    }
    std::vector<LinkLook> looks(interfaces.size());
    for (const ifaddrs* each = all; each != nullptr; each = each->ifa_next) {
        const auto named = each->ifa_name == nullptr
                               ? interfaces.end()
                               : std::find(interfaces.begin(), interfaces.end(), each->ifa_name);
        if (named == interfaces.end()) {
            continue;
        }
        LinkLook& look = looks[static_cast<std::size_t>(named - interfaces.begin())];
        look.present = true;
        const unsigned running = IFF_UP | IFF_RUNNING;
        look.up = (each->ifa_flags & running) == running;
        const sockaddr* address = each->ifa_addr;
        if (address != nullptr && address->sa_family == family &&
            (family != AF_INET6 ||
             !IN6_IS_ADDR_LINKLOCAL(&reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr))) {
            look.addressed = true;
        }
    }
    ::freeifaddrs(all);
    for (std::size_t i = 0; i < interfaces.size(); ++i) {
        const unsigned index = ::if_nametoindex(interfaces[i].c_str());
        looks[i].defaultRoute =
            index != 0 && std::any_of(found->begin(), found->end(), [&](const auto& route) {
                return route.family == family && route.index == static_cast<int>(index);
            });
    }
    return looks;
}

LinkWatch::LinkWatch(std::vector<std::string> interfaces, int family)
    : interfaces_(std::move(interfaces)), family_(family) {
    auto opened = openRouteMonitor();
    if (auto* monitor = std::get_if<std::unique_ptr<RouteMonitor>>(&opened)) {
        monitor_ = std::move(*monitor);
    }
    // Unreadable now: taken as usable, as the probes take them.
    const auto looks = lookAtLinks(interfaces_, family_)
                           .value_or(std::vector<LinkLook>(interfaces_.size(), {true, true, true}));
    for (const LinkLook& look : looks) {
        states_.emplace_back(look);
    }
}

int LinkWatch::descriptor() const {
    return monitor_ ? monitor_->descriptor() : -1;
}

std::vector<LinkWatch::Changed> LinkWatch::changes() {
    std::vector<Changed> changed;
    if (!monitor_ || monitor_->drainChanges() == 0) {
        return changed;
    }
    const auto looks = lookAtLinks(interfaces_, family_);
    for (std::size_t i = 0; looks && i < interfaces_.size(); ++i) {
        const LinkState::Change change = states_[i].see((*looks)[i]);
        if (change != LinkState::Change::none) {
            changed.push_back({i, change, states_[i].why()});
        }
    }
    return changed;
}

} // namespace corridex
