#include "tunnel/link_watch.h"

#include "system/link_snapshot.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <utility>

namespace corridex {

std::optional<LinkLook> lookAtLink(const std::string& interface, int family) {
    const auto routes = dumpDefaultRoutes();
    const auto* found = std::get_if<std::vector<DefaultRouteRecord>>(&routes);
    ifaddrs* all = nullptr;
    if (found == nullptr || ::getifaddrs(&all) != 0) {
        return std::nullopt;
    }
    LinkLook look;
    for (const ifaddrs* each = all; each != nullptr; each = each->ifa_next) {
        if (each->ifa_name == nullptr || interface != each->ifa_name) {
            continue;
        }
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
    const unsigned index = ::if_nametoindex(interface.c_str());
    look.defaultRoute =
        index != 0 && std::any_of(found->begin(), found->end(), [&](const auto& route) {
            return route.family == family && route.index == static_cast<int>(index);
        });
    return look;
}

LinkWatch::LinkWatch(std::vector<std::string> interfaces, int family)
    : interfaces_(std::move(interfaces)), family_(family) {
    auto opened = openRouteMonitor();
    if (auto* monitor = std::get_if<std::unique_ptr<RouteMonitor>>(&opened)) {
        monitor_ = std::move(*monitor);
    }
    for (const std::string& interface : interfaces_) {
        // Unreadable now: taken as usable, as the probes take it.
        states_.emplace_back(lookAtLink(interface, family_).value_or(LinkLook{true, true, true}));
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
    for (std::size_t i = 0; i < interfaces_.size(); ++i) {
        const auto look = lookAtLink(interfaces_[i], family_);
        const LinkState::Change change = look ? states_[i].see(*look) : LinkState::Change::none;
        if (change != LinkState::Change::none) {
            changed.push_back({i, change, states_[i].why()});
        }
    }
    return changed;
}

} // namespace corridex
