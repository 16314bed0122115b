#include "cli/tunnel_options.h"

#include "system/host_port.h"
#include "system/whole_number.h"
#include "tunnel/tunnel.h"

#include <algorithm>

namespace corridex {
namespace {

// --max-connections and --warm.
std::optional<Reason> applyCount(int& count, std::string_view name, const std::string& value,
                                 int least, int most) {
    const auto number = wholeNumber(value, least, most);
    if (!number) {
        std::string why(name);
        why.append(" takes a whole number from ").append(std::to_string(least));
        why.append(" to ").append(std::to_string(most)).append(", not ").append(value);
        return Reason{why};
    }
    count = *number;
    return std::nullopt;
}

// --cap INTERFACE:SIZE, once per interface.
std::optional<Reason> applyCap(std::vector<UplinkCap>& caps, const std::string& value) {
    const std::size_t colon = value.rfind(':');
    const std::string interface = value.substr(0, std::min(colon, value.size()));
    const auto size =
        colon == std::string::npos ? std::nullopt : parseDataSize(value.substr(colon + 1));
    if (interface.empty() || interface.size() > 64 || interface.find('/') != std::string::npos ||
        !size) {
        return Reason{"--cap takes INTERFACE:SIZE, SIZE a whole number of MB, GB or TB (500MB, "
                      "2GB), not " +
                      value};
    }
    for (const UplinkCap& cap : caps) {
        if (cap.interface == interface) {
            return Reason{"--cap " + interface + " given twice"};
        }
    }
    caps.push_back({interface, *size});
    return std::nullopt;
}

} // namespace

std::optional<Reason> applyTunnelOption(TunnelOptions& options, Option option,
                                        const std::string& value) {
    TunnelSettings& settings = options.settings;
    switch (option) {
    case Option::json:
        options.json = true;
        break;
    case Option::relay:
        if (const auto relay = parseAuthority(value)) {
            settings.relay = *relay;
            break;
        }
        return Reason{"--relay takes HOST:PORT ([ADDRESS]:PORT for IPv6), not " + value};
    case Option::relayCa:
        settings.relayCaFile = value;
        break;
    case Option::relayUser:
        if (value.empty() || value.find_first_of(":\r\n") != std::string::npos) {
            return Reason{"--relay-user takes a name without ':' or line breaks"};
        }
        settings.login.user = value;
        break;
    case Option::relayPasswordFile:
        options.passwordFile = value;
        break;
    case Option::localUser:
        if (value.empty() || value.size() > 255 ||
            value.find_first_of(":\r\n") != std::string::npos) {
            return Reason{
                "--local-user takes a name of at most 255 bytes without ':' or line breaks"};
        }
        settings.localLogin = RelayLogin{value, {}};
        break;
    case Option::localPasswordFile:
        options.localPasswordFile = value;
        break;
    case Option::listen: {
        const auto listen = parseAuthority(value, true);
        if (!listen) {
            return Reason{"--listen takes ADDRESS:PORT, not " + value};
        }
        if (std::string refusal = listenRefusal(*listen); !refusal.empty()) {
            return Reason{std::move(refusal)};
        }
        settings.listen = *listen;
        break;
    }
    case Option::tunnelMode:
        if (value != "spread" && value != "mptcp") {
            return Reason{"--mode takes spread or mptcp, not " + value};
        }
        settings.mode = value == "mptcp" ? TunnelMode::mptcp : TunnelMode::spread;
        break;
    case Option::uplink: {
        // INTERFACE, or INTERFACE:ROLE
        const std::size_t colon = value.rfind(':');
        const auto role = colon == std::string::npos
                              ? std::nullopt
                              : uplinkRoleNamed(std::string_view(value).substr(colon + 1));
        const std::string name = role ? value.substr(0, colon) : value;
        if (name.empty() || name.size() > 64 || name.find('/') != std::string::npos ||
            (colon != std::string::npos && !role)) {
            return Reason{"--uplink takes INTERFACE, INTERFACE:backup or INTERFACE:never, not " +
                          value};
        }
        settings.uplinks.push_back(name);
        if (role) {
            settings.roles[name] = *role;
        }
        break;
    }
    case Option::maxConnections:
        return applyCount(settings.maxConnections, "--max-connections", value, 1,
                          maxTunnelConnections);
    case Option::warm:
        return applyCount(settings.warmPerUplink, "--warm", value, 0, maxWarmPerUplink);
    case Option::cap:
        return applyCap(settings.caps, value);
    case Option::capPeriod:
        if (const auto period = parseCapPeriod(value)) {
            settings.capPeriod = *period;
            break;
        }
        return Reason{"--cap-period takes day, month or month:DAY (DAY 1 to 31), not " + value};
    case Option::testUrl: {
        auto target = parseTestUrl(value);
        if (auto* reason = std::get_if<Reason>(&target)) {
            return *reason;
        }
        options.testTarget = std::get<TestTarget>(target);
        break;
    }
    default: // --tunnel itself, and --collector, which every mode takes
        break;
    }
    return std::nullopt;
}

std::optional<Reason> missingTunnelOption(const TunnelOptions& options) {
    const std::string mode = options.test ? "--tunnel-test" : "--tunnel";
    if (options.settings.relay.host.empty()) {
        return Reason{mode + " needs --relay HOST:PORT"};
    }
    if (options.settings.relayCaFile.empty()) {
        return Reason{mode + " needs --relay-ca FILE, the CA that signed the relay's certificate"};
    }
    if (options.settings.login.user.empty()) {
        return Reason{mode + " needs --relay-user NAME"};
    }
    if (options.settings.localLogin.has_value() != options.localPasswordFile.has_value()) {
        return Reason{"--local-user and --local-password-file go together"};
    }
    return std::nullopt;
}

} // namespace corridex
