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
enum class RelayField { relay, ca, user, password, mode, port };

struct FieldRefusal {
    RelayField field;
    std::string reason;
};

struct CheckedRelayForm {
    std::vector<FieldRefusal> refusals; // none: settings is the tunnel's
    TunnelSettings settings;
};

// Each field as its option: --relay, --relay-ca, --relay-user, the password
// as CORRIDEX_RELAY_PASSWORD's, --mode and --listen 127.0.0.1:PORT. With
// readCa, the CA file read as the tunnel's start reads it (blocking: off
// the GUI thread).
CheckedRelayForm checkRelayForm(const RelaySettings& fields, const std::string& password,
                                bool readCa);

// The modes the system offers: spread, and mptcp where it has MPTCP.
std::vector<std::string> offeredTunnelModes();

} // namespace corridex
