// The tunnel's settings from its command line: corridex --tunnel --relay
// HOST:PORT --relay-ca FILE --relay-user NAME [--relay-password-file FILE]
// [--listen ADDR:PORT] [--mode spread|mptcp] [--uplink INTERFACE[:backup|:never]]...
// [--max-connections N] [--warm N] [--cap INTERFACE:SIZE]...
// [--cap-period day|month[:DAY]] [--json]. Which of them may be given is
// the option table's (cli/option_table.h); what their values mean is here.
#pragma once

#include "cli/option_table.h"
#include "system/value_or_reason.h"
#include "tunnel/test_target.h"
#include "tunnel/tunnel_settings.h"

#include <optional>
#include <string>

namespace corridex {

struct TunnelOptions {
    TunnelSettings settings; // everything but the password
    std::optional<std::string> passwordFile;
    std::optional<std::string> localPasswordFile; // with settings.localLogin's user
    bool json = false;
    // --tunnel-test: the paths measured through the relay, from testTarget.
    bool test = false;
    TestTarget testTarget = std::get<TestTarget>(parseTestUrl(defaultTestUrl));
};

// One of the tunnel's options with its value (empty for --json), checked:
// a listen address off loopback is refused.
std::optional<Reason> applyTunnelOption(TunnelOptions& options, Option option,
                                        const std::string& value);

// What the tunnel cannot start without: --relay, --relay-ca and
// --relay-user.
std::optional<Reason> missingTunnelOption(const TunnelOptions& options);

inline constexpr int maxTunnelConnections = 65536;
// Relay connections kept ready per uplink (one pool in MPTCP mode).
inline constexpr int maxWarmPerUplink = 16;

} // namespace corridex
