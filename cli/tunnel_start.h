// What --tunnel and --tunnel-test share before they start: the scan's
// uplinks when none is named (the password: cli/tunnel_password.h).
#pragma once

#include "cli/headless_run.h"
#include "cli/tunnel_options.h"

#include <string>
#include <vector>

namespace corridex {

// The uplinks the scan finds now, by name.
std::vector<std::string> scannedUplinks(const HeadlessContext& context);

} // namespace corridex
