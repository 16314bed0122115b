#include "main/saved_relay.h"

#include "app/relay_settings.h"
#include "main/relay_form.h"
#include "main/relay_keychain.h"
#include "tunnel/relay/relay_login.h"

namespace corridex {

void readSavedTunnelSettings(QObject* context, TunnelSwitch::SettingsReady done) {
    const RelaySettings saved = storedRelaySettings();
    if (saved.relay.empty()) {
        done(Reason{"no relay is set up yet: choose Relay settings\u2026 first"});
        return;
    }
    readRelayPassword(context, [saved, done = std::move(done)](ValueOrReason<std::string> read) {
        if (auto* reason = std::get_if<Reason>(&read)) {
            done(std::move(*reason));
            return;
        }
        CheckedRelayForm form = checkRelayForm(saved, std::get<std::string>(read), false);
        wipeSecret(std::get<std::string>(read));
        if (!form.refusals.empty()) {
            wipeSecret(form.settings.login.password);
            done(Reason{"the saved relay settings are refused: " + form.refusals.front().reason});
            return;
        }
        done(std::move(form.settings));
    });
}

} // namespace corridex
