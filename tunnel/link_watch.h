// The tunnel's own watch on the kernel's links: a change monitor
// (system/route_monitor.h) whose descriptor the loop waits on beside its
// sockets, so that the headless tunnel and the window's both see a link go
// down, lose its address or its default route as it happens, not at the
// next health probe. Each time the monitor has messages, every uplink's
// link is looked at again (getifaddrs(3), the default routes).
#pragma once

#include "system/route_monitor.h"
#include "tunnel/uplinks/link_state.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace corridex {

// One look at each interface's link (family: the relay's), from one list
// of the interfaces and one of the default routes; nothing when either
// cannot be read.
std::optional<std::vector<LinkLook>> lookAtLinks(const std::vector<std::string>& interfaces,
                                                 int family);

class LinkWatch {
  public:
    // Without a monitor (the system gave none) it sees nothing: the probes
    // alone then say when an uplink is out.
    LinkWatch(std::vector<std::string> interfaces, int family);

    // The monitor's descriptor; -1 without one.
    [[nodiscard]] int descriptor() const;

    struct Changed {
        std::size_t uplink;
        LinkState::Change change;
        std::string why; // lost: why, in a few words
    };
    // Once the descriptor is readable: the uplinks whose use changed.
    std::vector<Changed> changes();

  private:
    std::vector<std::string> interfaces_;
    int family_;
    std::unique_ptr<RouteMonitor> monitor_;
    std::vector<LinkState> states_;
};

} // namespace corridex
