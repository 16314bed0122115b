// The change monitor on Linux: an rtnetlink socket subscribed to link,
// IPv4 and IPv6 address, and IPv4 and IPv6 route changes (rtnetlink(7),
// netlink(7)).
#include "system/route_monitor.h"

#include "system/descriptor.h"

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace corridex {
namespace {

class NetlinkRouteMonitor : public RouteMonitor {
  public:
    explicit NetlinkRouteMonitor(Descriptor fd) : fd_(std::move(fd)) {}

    [[nodiscard]] int descriptor() const override { return fd_.get(); }

    std::size_t drainChanges() override {
        std::size_t changes = 0;
        alignas(nlmsghdr) char buffer[16384];
        while (true) {
            const ssize_t got = ::recv(fd_.get(), buffer, sizeof buffer, MSG_DONTWAIT);
            if (got < 0) {
                if (errno == EINTR) {
                    continue;
                }
                if (errno == ENOBUFS) {
                    ++changes; // the kernel dropped messages: something changed
                    continue;
                }
                return changes; // EAGAIN: nothing more waiting
            }
            if (got == 0) {
                return changes;
            }
            auto length = static_cast<unsigned int>(got);
            for (auto* message = reinterpret_cast<nlmsghdr*>(buffer); NLMSG_OK(message, length);
                 message = NLMSG_NEXT(message, length)) {
                switch (message->nlmsg_type) {
                case RTM_NEWLINK:
                case RTM_DELLINK:
                case RTM_NEWADDR:
                case RTM_DELADDR:
                case RTM_NEWROUTE:
                case RTM_DELROUTE:
                    ++changes;
                    break;
                default:
                    break;
                }
            }
        }
    }

  private:
    Descriptor fd_;
};

} // namespace

RouteMonitorOpening openRouteMonitor() {
    Descriptor fd(::socket(AF_NETLINK, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, NETLINK_ROUTE));
    if (fd.get() < 0) {
        return Reason{std::strerror(errno)};
    }
    sockaddr_nl address{};
    address.nl_family = AF_NETLINK;
    address.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR | RTMGRP_IPV4_ROUTE |
                        RTMGRP_IPV6_ROUTE;
    if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        return Reason{std::strerror(errno)};
    }
    return RouteMonitorOpening{std::make_unique<NetlinkRouteMonitor>(std::move(fd))};
}

} // namespace corridex
