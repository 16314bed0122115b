// Darwin's <netinet/tcp.h>: TCP_CONNECTION_INFO fills struct
// tcp_connection_info, whose tcpi_srtt is the smoothed round trip in
// milliseconds (the kernel keeps no lowest one for applications).
#include "tunnel/uplinks/tcp_round_trip.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace corridex {

std::optional<double> tcpRoundTripMs(int fd) {
    tcp_connection_info info{};
    socklen_t length = sizeof info;
    if (::getsockopt(fd, IPPROTO_TCP, TCP_CONNECTION_INFO, &info, &length) != 0 ||
        info.tcpi_srtt == 0) {
        return std::nullopt;
    }
    return static_cast<double>(info.tcpi_srtt);
}

} // namespace corridex
