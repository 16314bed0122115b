// The Mac has no rtnetlink: its links and addresses come from its own tools.
// Its default routes of both families come from the routing table, as
// sysctl(3) dumps it (CTL_NET, PF_ROUTE, 0, AF_UNSPEC, NET_RT_DUMP: one
// RTM_GET message per route, xnu bsd/net/rtsock.c sysctl_dumpentry), read
// by system/routing_messages.
#include "system/link_snapshot.h"

#include "system/routing_messages.h"

#include <net/route.h>
#include <sys/socket.h>
#include <sys/sysctl.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace corridex {
namespace {

const char* const notHere = "rtnetlink is Linux's; this system has none";

// What one dump may read: far above a table of thousands of routes.
constexpr std::size_t maxDumpBytes = std::size_t{64} << 20;

} // namespace

ValueOrReason<std::vector<LinkRecord>> dumpLinks() {
    return Reason{notHere};
}
ValueOrReason<std::vector<AddressRecord>> dumpAddresses() {
    return Reason{notHere};
}

ValueOrReason<std::vector<DefaultRouteRecord>> dumpDefaultRoutes() {
    int name[] = {CTL_NET, PF_ROUTE, 0, AF_UNSPEC, NET_RT_DUMP, 0};
    // The table may grow between asking its size and reading it: room to
    // spare, and a few more tries.
    for (int attempt = 0; attempt < 4; ++attempt) {
        std::size_t size = 0;
        if (::sysctl(name, 6, nullptr, &size, nullptr, 0) != 0) {
            return Reason{std::strerror(errno)};
        }
        size = std::min(size + size / 4 + 4096, maxDumpBytes);
        std::vector<unsigned char> table(size);
        if (::sysctl(name, 6, table.data(), &size, nullptr, 0) == 0) {
            table.resize(size);
            return darwin::defaultRoutesOf(table);
        }
        if (errno != ENOMEM) {
            return Reason{std::strerror(errno)};
        }
    }
    return Reason{"the routing table kept growing while it was read"};
}

} // namespace corridex
