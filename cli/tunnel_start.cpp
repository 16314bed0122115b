#include "cli/tunnel_start.h"

#include "probe/uplink.h"
#include "system/core_dumps.h"
#include "system/environment_secret.h"
#include "tunnel/relay/relay_login.h"

namespace corridex {

ValueOrReason<std::string> relayPasswordOf(const TunnelOptions& options) {
    // Before the password is read: no core file, no other process of the user
    // reading this one's memory; and the variable gone before any thread or
    // child starts.
    keepOutOfCoreDumps();
    std::optional<std::string> fromEnvironment = takeEnvironmentSecret("CORRIDEX_RELAY_PASSWORD");
    auto password =
        relayPassword(options.passwordFile, fromEnvironment ? fromEnvironment->c_str() : nullptr);
    if (fromEnvironment) {
        wipeSecret(*fromEnvironment);
    }
    return password;
}

std::vector<std::string> scannedUplinks(const HeadlessContext& context) {
    std::vector<std::string> names;
    for (const Uplink& uplink : uplinksOf(context.source.scan().facts)) {
        names.push_back(uplink.interface);
    }
    return names;
}

} // namespace corridex
