// corridex --watch: a scan now and one after each network change, printed
// until SIGINT or SIGTERM; with --probe, a light probe of the last scan's
// uplinks after each scan and once the interval has passed since the last.
#pragma once

#include "cli/headless_run.h"

namespace corridex {

// Returns 0 when interrupted, 1 when no change monitor could be opened or the
// output could not be written (with one line on err saying why). A signal
// during a scan kills its running command; that scan is not printed.
// Probes go to the request's targets, none while the last scan found no
// default route.
int runWatch(const WatchRequest& options, const HeadlessContext& context);

} // namespace corridex
