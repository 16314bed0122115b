// The relay's settings as the user saved them, kept with QSettings: the
// relay's address, how its certificate is checked, the user, the mode and
// the local port, each as the command line spells it, so that the one check
// of the command line's options reads them. Never the password: only the
// system's keychain holds it (main/relay_keychain.h). And whether "Use all
// paths" is on.
#pragma once

#include <map>
#include <string>

namespace corridex {

struct RelaySettings {
    std::string relay;           // HOST:PORT, as --relay
    std::string ca;              // a CA file, or "system" (the system's trust store), as --relay-ca
    std::string user;            // as --relay-user
    std::string mode = "spread"; // as --mode
    int localPort = 1080;        // on loopback, as --listen 127.0.0.1:PORT
    // Per uplink, as --uplink IF:ROLE and --cap IF:SIZE: the role chosen
    // ("primary", "backup", "never"; one not here starts as the tunnel says)
    // and the cap ("500MB"); the caps' period as --cap-period.
    std::map<std::string, std::string> roles;
    std::map<std::string, std::string> caps;
    std::string capPeriod = "month";
};

// The saved ones, or the defaults (empty address, CA and user).
RelaySettings storedRelaySettings();
void storeRelaySettings(const RelaySettings& settings);

// Whether "Use all paths" was last turned on.
bool storedUseAllPaths();
void storeUseAllPaths(bool on);

} // namespace corridex
