// "Test relay": what the tunnel says of the relay, learnt as the tunnel
// learns it (its RelayCheck: the login asked for with OPTIONS over TLS),
// over one connection by the default route. Blocking: run off the GUI
// thread (app/worker_handoff.h).
#pragma once

#include "tunnel/relay/relay_state.h"
#include "tunnel/tunnel_settings.h"

#include <string>

namespace corridex {

struct RelayTestResult {
    RelayState state = RelayState::unknown;
    // The tunnel's words: "ready: TLS verified and the login accepted",
    // "untrusted: the relay's certificate was refused: …", …
    std::string detail;
};

// The relay, its CA (or the system's store) and the login of settings;
// within the tunnel's own limit for a check. A CA that cannot be read, or a
// relay whose name does not resolve, is said as the tunnel's start says it.
RelayTestResult testRelay(const TunnelSettings& settings);

} // namespace corridex
