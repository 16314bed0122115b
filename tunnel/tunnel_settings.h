// What a tunnel is started with: where it listens, the relay and its login,
// how connections leave (spread over the uplinks, or MPTCP) and its limits.
#pragma once

#include "tunnel/local/destination.h"
#include "tunnel/relay/relay_login.h"
#include "tunnel/uplinks/cap_meter.h"
#include "tunnel/uplinks/uplink_role.h"

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace corridex {

enum class TunnelMode { spread, mptcp };

const char* tunnelModeName(TunnelMode mode);

struct TunnelSettings {
    Destination listen{"127.0.0.1", 1080}; // loopback alone
    Destination relay;
    std::string relayCaFile;
    RelayLogin login;
    // The login local clients must give (SOCKS 5's RFC 1929, HTTP's
    // Proxy-Authorization), when set: for machines with other users.
    std::optional<RelayLogin> localLogin;
    TunnelMode mode = TunnelMode::spread;
    std::vector<std::string> uplinks; // interface names
    // The roles chosen (--uplink IF:backup, the settings); an uplink not
    // named here starts as startingRole says.
    std::map<std::string, UplinkRole> roles;
    // The uplinks the scan's hardware ports name a phone's tether (the
    // Mac's); Linux's are known by their driver.
    std::vector<std::string> phoneTethers;
    int maxConnections = 1024;
    std::chrono::milliseconds handshakeLimit{10'000}; // the request and the relay's answer
    // Once a client has ended its side, the relay's silence that ends the
    // connection (the relay cannot be told of the end without closing).
    std::chrono::milliseconds halfClosedQuiet{10'000};
    int warmPerUplink = 2;
    std::chrono::seconds warmIdle{120}; // without a local connection, the warm ones close
    std::chrono::milliseconds healthInterval{5'000};
    // Spread mode: what some uplinks may carry in each period, counted in
    // the record file (nothing: the user's, userCapRecordPath; empty: none).
    std::vector<UplinkCap> caps;
    CapPeriod capPeriod;
    std::optional<std::string> capRecord;
};

} // namespace corridex
