// The system's own proxy settings, pointed at the tunnel's local proxy while
// it runs and put back after: what was set is read and written down first
// (system_proxy_record), then changed, then restored from that record. One
// interface, one implementation per system's settings (GNOME's GSettings
// through gsettings(1), the Mac's network services through networksetup(8)),
// each through the command runner, so that both are tested anywhere with
// recorded output; system_proxy_{linux,macos}.cpp choose this system's.
#pragma once

#include "scanner/command_runner.h"
#include "system/host_port.h"
#include "system/value_or_reason.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corridex {

// One GSettings key's value as gsettings(1) prints it (GVariant text), so
// that writing it back sets exactly what was read.
struct GsettingsValue {
    std::string schema;
    std::string key;
    std::string value;

    friend bool operator==(const GsettingsValue&, const GsettingsValue&) = default;
};

// One Mac network service's SOCKS proxy and bypass list.
struct ServiceSocks {
    std::string service; // "Wi-Fi"
    bool enabled = false;
    std::string server; // empty when none was ever set
    int port = 0;
    std::vector<std::string> bypass;

    friend bool operator==(const ServiceSocks&, const ServiceSocks&) = default;
};

// What was set before the change, one system's kind of it.
struct SavedProxy {
    enum class System { gnome, macos };
    System system = System::gnome;
    std::vector<GsettingsValue> gsettings; // GNOME's
    std::vector<ServiceSocks> services;    // the Mac's enabled services

    friend bool operator==(const SavedProxy&, const SavedProxy&) = default;
};

// Where the system's clients are sent, and what they reach directly.
struct ProxyTarget {
    HostPort local;        // the tunnel's listener, "127.0.0.1:1080"
    std::string relayHost; // its own connections must not loop through it

    friend bool operator==(const ProxyTarget&, const ProxyTarget&) = default;
};

// Whether a value read from the system can be kept in the record: at most
// 4096 bytes, no control characters (the record refuses any other, so what
// could not be read back is never written).
bool recordableText(std::string_view text);

// Puts back each item of a record of system's with put (a refusal or none),
// every one whatever the others did, so that one refusal leaves the least
// behind; the first refusal.
template <typename Items, typename Put>
std::optional<Reason> putEachBack(const SavedProxy& before, SavedProxy::System system,
                                  const Items& items, Put put) {
    if (before.system != system) {
        return Reason{"the record holds another system's settings"};
    }
    std::optional<Reason> first;
    for (const auto& item : items) {
        auto failed = put(item);
        if (failed && !first) {
            first = std::move(failed);
        }
    }
    return first;
}

// Local networks, which the proxy never carries (its uplinks are not theirs),
// in the forms both systems read; the relay's host is added to them.
std::vector<std::string> proxyBypassList(const std::string& relayHost);

class SystemProxy {
  public:
    SystemProxy() = default;
    SystemProxy(const SystemProxy&) = delete;
    SystemProxy& operator=(const SystemProxy&) = delete;
    virtual ~SystemProxy() = default;

    // Why this system's settings cannot be set here, or nothing; runs
    // commands, so off the GUI thread like the rest.
    virtual std::optional<Reason> unavailable() = 0;
    // What is set now.
    virtual ValueOrReason<SavedProxy> read() = 0;
    // Points the settings read as before at target.
    virtual std::optional<Reason> point(const SavedProxy& before, const ProxyTarget& target) = 0;
    // Sets back what before holds.
    virtual std::optional<Reason> restore(const SavedProxy& before) = 0;
};

// The GNOME keys read, set and put back, as "schema key".
const std::vector<std::pair<std::string, std::string>>& gnomeProxyKeys();

// GNOME's org.gnome.system.proxy through gsettings at gsettingsPath, where
// the desktop (XDG_CURRENT_DESKTOP) may read it.
std::unique_ptr<SystemProxy> gnomeProxy(CommandRunner runner, std::string gsettingsPath,
                                        std::string desktop);
// Each enabled network service's SOCKS proxy through networksetup at
// networksetupPath.
std::unique_ptr<SystemProxy> networksetupProxy(CommandRunner runner, std::string networksetupPath);

// This system's: GNOME's on Linux (its reason when gsettings is missing),
// networksetup's on the Mac.
std::unique_ptr<SystemProxy> thisSystemProxy(CommandRunner runner);
// Where the record of what was set is kept: a file in the user's state
// folder ($XDG_STATE_HOME or ~/.local/state on Linux, Application Support on
// the Mac); empty when there is no home.
std::string systemProxyRecordPath();

} // namespace corridex
