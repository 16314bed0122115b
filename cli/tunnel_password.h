// The tunnel's passwords as --tunnel takes them: the relay's from
// CORRIDEX_RELAY_PASSWORD or --relay-password-file, the local login's from
// --local-password-file. Shared by --tunnel and by --menu-bar --tunnel.
#pragma once

#include "cli/tunnel_options.h"
#include "system/value_or_reason.h"

#include "tunnel/tunnel_settings.h"
#include <string>

namespace corridex {

// The relay's password from --relay-password-file or CORRIDEX_RELAY_PASSWORD
// (the variable taken out of the environment first, and no core file made
// of this process from here on).
ValueOrReason<std::string> relayPasswordOf(const TunnelOptions& options);

// The options' settings with both passwords in them; the variable is taken
// out of the environment (call before any thread starts, after
// keepOutOfCoreDumps). The reason, for status 2, when one cannot be had.
ValueOrReason<TunnelSettings> settingsWithPasswords(const TunnelOptions& options);

// Moved from, a short password's bytes stay in the string's own buffer:
// the settings' passwords wiped on purpose once they are used or moved.
void wipePasswords(TunnelSettings& settings);

} // namespace corridex
