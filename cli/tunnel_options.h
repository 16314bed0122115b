// The tunnel's command line: corridex --tunnel --relay HOST:PORT --relay-ca
// FILE --relay-user NAME [--relay-password-file FILE] [--listen ADDR:PORT]
// [--mode spread|mptcp] [--uplink INTERFACE]... [--max-connections N]
// [--warm N] [--json].
#pragma once

#include "system/value_or_reason.h"
#include "tunnel/tunnel_settings.h"

#include <optional>
#include <string>
#include <vector>

namespace corridex {

struct TunnelOptions {
    TunnelSettings settings; // everything but the password
    std::optional<std::string> passwordFile;
    bool json = false;
    std::string collector; // for the scan that finds the uplinks
};

// Whether the arguments ask for the tunnel.
bool asksForTunnel(const std::vector<std::string>& arguments);

// Every argument must be one of the tunnel's; --relay, --relay-ca and
// --relay-user are needed. A listen address off loopback and a password on
// the command line are refused.
ValueOrReason<TunnelOptions> parseTunnelOptions(const std::vector<std::string>& arguments);

inline constexpr int maxTunnelConnections = 65536;
// Relay connections kept ready per uplink (one pool in MPTCP mode).
inline constexpr int maxWarmPerUplink = 16;

} // namespace corridex
