// The change monitor on macOS: a PF_ROUTE raw socket, on which the kernel
// reports route, address and interface changes (route(4); <net/route.h>).
// Every message starts with the same three fields as struct rt_msghdr:
// rtm_msglen, rtm_version and rtm_type.
#include "system/route_monitor.h"

#include "system/descriptor.h"

#include <fcntl.h>
#include <net/route.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <utility>

namespace corridex {
namespace {

bool reportsChange(unsigned char type) {
    switch (type) {
    case RTM_ADD:
    case RTM_DELETE:
    case RTM_CHANGE:
    case RTM_NEWADDR:
    case RTM_DELADDR:
    case RTM_IFINFO:
        return true;
    default:
        return false;
    }
}

class RoutingSocketMonitor : public RouteMonitor {
  public:
    explicit RoutingSocketMonitor(Descriptor fd) : fd_(std::move(fd)) {}

    [[nodiscard]] int descriptor() const override { return fd_.get(); }

    std::size_t drainChanges() override {
        std::size_t changes = 0;
        alignas(rt_msghdr) char buffer[8192];
        constexpr std::size_t header =
            offsetof(rt_msghdr, rtm_type) + sizeof(static_cast<rt_msghdr*>(nullptr)->rtm_type);
        while (true) {
            const ssize_t got = ::read(fd_.get(), buffer, sizeof buffer);
            if (got < 0) {
                if (errno == EINTR) {
                    continue;
                }
                if (errno == ENOBUFS) {
                    ++changes;
                    continue;
                }
                return changes; // EAGAIN: nothing more waiting
            }
            if (got == 0) {
                return changes;
            }
            // One read returns whole messages; walk them by their lengths.
            std::size_t at = 0;
            const auto size = static_cast<std::size_t>(got);
            while (size - at >= header) {
                rt_msghdr message{};
                std::memcpy(&message, buffer + at, header);
                if (message.rtm_msglen < header || message.rtm_msglen > size - at) {
                    break;
                }
                if (message.rtm_version == RTM_VERSION && reportsChange(message.rtm_type)) {
                    ++changes;
                }
                at += message.rtm_msglen;
            }
        }
    }

  private:
    Descriptor fd_;
};

} // namespace

RouteMonitorOpening openRouteMonitor() {
    Descriptor fd(::socket(PF_ROUTE, SOCK_RAW, AF_UNSPEC));
    if (fd.get() < 0) {
        return Reason{std::strerror(errno)};
    }
    const int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags | O_NONBLOCK) != 0 ||
        ::fcntl(fd.get(), F_SETFD, FD_CLOEXEC) != 0) {
        return Reason{std::strerror(errno)};
    }
    return RouteMonitorOpening{std::make_unique<RoutingSocketMonitor>(std::move(fd))};
}

} // namespace corridex
