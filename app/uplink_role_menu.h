// The choice of each uplink's role, the menu's and the relay settings
// dialog's: which uplinks are offered and the role each shows, and a
// choice kept beside the relay settings' other fields.
#pragma once

#include "app/relay_settings.h"
#include "scanner/network_facts.h"
#include "tunnel/tunnel_stats.h"
#include "tunnel/uplinks/uplink_role.h"

#include <string>
#include <vector>

namespace corridex {

struct UplinkRoleChoice {
    std::string interface;
    UplinkRole role = UplinkRole::primary;
    bool phoneTether = false; // known while the tunnel is off
};

// While the tunnel runs (stats), its uplinks and the roles it uses; else
// the scan's uplinks and any with a saved role or cap, each with its saved
// role or the one it starts as (a phone's tether backup: the scan's
// hardware ports, or the link's driver).
std::vector<UplinkRoleChoice> uplinkRoleChoices(const TunnelStats* stats, const NetworkFacts* facts,
                                                const RelaySettings& saved);

// saved with interface's role chosen: kept even where it is the one it
// would start as, since a chosen role is no longer the tether's default.
RelaySettings withUplinkRole(RelaySettings saved, const std::string& interface, UplinkRole role);

// The choice kept with QSettings.
void chooseUplinkRole(const std::string& interface, UplinkRole role);

} // namespace corridex
