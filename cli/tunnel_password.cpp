#include "cli/tunnel_password.h"

#include "system/environment_secret.h"
#include "tunnel/relay/relay_login.h"

namespace corridex {

ValueOrReason<TunnelSettings> settingsWithPasswords(const TunnelOptions& options) {
    std::optional<std::string> fromEnvironment = takeEnvironmentSecret("CORRIDEX_RELAY_PASSWORD");
    auto password =
        relayPassword(options.passwordFile, fromEnvironment ? fromEnvironment->c_str() : nullptr);
    if (fromEnvironment) {
        wipeSecret(*fromEnvironment);
    }
    if (const auto* reason = std::get_if<Reason>(&password)) {
        return *reason;
    }
    TunnelSettings settings = options.settings;
    settings.login.password = std::move(std::get<std::string>(password));
    wipeSecret(std::get<std::string>(password));
    if (settings.localLogin) {
        auto local = relayPassword(options.localPasswordFile, nullptr, "local password");
        if (const auto* reason = std::get_if<Reason>(&local)) {
            wipeSecret(settings.login.password);
            return *reason;
        }
        // RFC 1929 carries at most 255 bytes.
        if (std::get<std::string>(local).size() > 255) {
            wipeSecret(std::get<std::string>(local));
            wipeSecret(settings.login.password);
            return Reason{"the local password is longer than 255 bytes"};
        }
        settings.localLogin->password = std::move(std::get<std::string>(local));
        wipeSecret(std::get<std::string>(local));
    }
    return settings;
}

void wipePasswords(TunnelSettings& settings) {
    wipeSecret(settings.login.password);
    if (settings.localLogin) {
        wipeSecret(settings.localLogin->password);
    }
}

} // namespace corridex
