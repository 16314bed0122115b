// The relay settings dialog's fields, checked as the command line checks
// the tunnel's options (cli/tunnel_options.h, each field as its option)
// and, where asked, the CA as the tunnel's start reads it. The saved
// settings become the tunnel's through the same check.
#pragma once

#include "app/relay_settings.h"
#include "tunnel/tunnel_settings.h"

#include <optional>
#include <string>
#include <vector>

namespace corridex {

// The fields, each beside its refusal in the dialog.
enum class RelayField { relay, ca, user, password, mode, port, role, cap, capPeriod };

struct FieldRefusal {
    RelayField field;
    std::string reason;
    std::string interface = {}; // a role's or a cap's: the uplink whose field it is
};

struct CheckedRelayForm {
    std::vector<FieldRefusal> refusals; // none: settings is the tunnel's
    TunnelSettings settings;
};

// Each field as its option: --relay, --relay-ca, --relay-user, the password
// as CORRIDEX_RELAY_PASSWORD's, --mode, --listen 127.0.0.1:PORT, each
// uplink's --uplink IF:ROLE and --cap IF:SIZE, and --cap-period. The roles
// choose no uplinks: the tunnel still takes the scan's. With
// readCa, the CA file read as the tunnel's start reads it (blocking: off
// the GUI thread).
CheckedRelayForm checkRelayForm(const RelaySettings& fields, const std::string& password,
                                bool readCa);

// The modes the system offers: spread, and mptcp where it has MPTCP.
std::vector<std::string> offeredTunnelModes();

} // namespace corridex
