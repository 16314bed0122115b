// A TCP connection's own round trip, as its kernel measured it: one more
// sample for an uplink's lowest round trip, from the bytes its
// connections carry anyway.
#pragma once

#include <optional>

namespace corridex {

// Linux: TCP_INFO's lowest round trip (tcpi_min_rtt), else its smoothed one
// (tcpi_rtt); the Mac: TCP_CONNECTION_INFO's smoothed one (tcpi_srtt).
// Nothing for a socket that is not TCP or has no sample yet.
std::optional<double> tcpRoundTripMs(int fd);

} // namespace corridex
