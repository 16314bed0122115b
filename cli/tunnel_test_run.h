// corridex --tunnel-test: the paths measured through the relay
// (tunnel/path_test.h), the progress on standard error (a line redrawn in
// place on a terminal), then the answer as text or one JSON object.
#pragma once

#include "cli/headless_run.h"
#include "cli/tunnel_options.h"

namespace corridex {

// 0 once the answer is written; 2 with one line on err when the settings
// cannot be used (no password, no uplink, an unknown one, a relay that does
// not resolve, an unreadable CA); 128 + the signal's number when a stop
// signal ended it, with a line saying so and no answer; 1 when the output
// fails.
int runTunnelTest(const TunnelOptions& options, const HeadlessContext& context);

} // namespace corridex
