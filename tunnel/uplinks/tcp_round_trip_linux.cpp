// linux/tcp.h's struct tcp_info (glibc's lacks tcpi_min_rtt): times in
// microseconds; a round trip not yet sampled reads 0, and the lowest of
// none ~0U.
#include "tunnel/uplinks/tcp_round_trip.h"

#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstddef>

namespace corridex {

std::optional<double> tcpRoundTripMs(int fd) {
    tcp_info info{};
    socklen_t length = sizeof info;
    if (::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &length) != 0) {
        return std::nullopt;
    }
    const bool hasLowest = length >= offsetof(tcp_info, tcpi_min_rtt) + sizeof info.tcpi_min_rtt &&
                           info.tcpi_min_rtt != 0 && info.tcpi_min_rtt != ~0U;
    const unsigned micros = hasLowest ? info.tcpi_min_rtt : info.tcpi_rtt;
    if (micros == 0) {
        return std::nullopt;
    }
    return micros / 1000.0;
}

} // namespace corridex
