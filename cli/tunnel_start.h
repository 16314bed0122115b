// What --tunnel and --tunnel-test share before they start: the relay's
// password, read once and never kept in the environment, and the scan's
// uplinks when none is named.
#pragma once

#include "cli/headless_run.h"
#include "cli/tunnel_options.h"
#include "system/value_or_reason.h"

#include <string>
#include <vector>

namespace corridex {

// The password from --relay-password-file or CORRIDEX_RELAY_PASSWORD (the
// variable taken out of the environment first, and no core file made of
// this process from here on).
ValueOrReason<std::string> relayPasswordOf(const TunnelOptions& options);

// The uplinks the scan finds, by name.
std::vector<std::string> scannedUplinks(const HeadlessContext& context);

} // namespace corridex
