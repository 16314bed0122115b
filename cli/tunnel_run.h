// corridex --tunnel: the tunnel served until SIGINT or SIGTERM, reporting
// once a second.
#pragma once

#include "cli/headless_run.h"
#include "cli/tunnel_options.h"

namespace corridex {

// 0 after a stop signal (the listener closed, connections ended, added
// endpoints removed); 2 with one line on err when the settings cannot be
// used (no password, no uplink, a relay that does not resolve, an
// unreadable CA, a listen address in use); 1 when the output fails.
int runTunnel(const TunnelOptions& options, const HeadlessContext& context);

} // namespace corridex
