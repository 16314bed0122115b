// corridex --watch: a scan now and one after each network change, printed
// until SIGINT or SIGTERM.
#pragma once

#include "cli/headless_run.h"

namespace corridex {

// Returns 0 when interrupted, 1 when no change monitor could be opened or the
// output could not be written (with one line on err saying why). A signal
// during a scan kills its running command; that scan is not printed.
int runWatch(const ProgramOptions& options, const HeadlessContext& context);

} // namespace corridex
