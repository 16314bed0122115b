#include "cli/tunnel_options.h"

#include "cli/whole_number.h"
#include "tunnel/tunnel.h"

#include <algorithm>

namespace corridex {

bool asksForTunnel(const std::vector<std::string>& arguments) {
    return std::find(arguments.begin(), arguments.end(), "--tunnel") != arguments.end();
}

ValueOrReason<TunnelOptions> parseTunnelOptions(const std::vector<std::string>& arguments) {
    TunnelOptions options;
    std::vector<std::string> seen;
    bool relayGiven = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == "--relay-password" || argument.starts_with("--relay-password=")) {
            return Reason{"the relay password is not taken on the command line, where other "
                          "users can read it: set CORRIDEX_RELAY_PASSWORD or give "
                          "--relay-password-file FILE"};
        }
        if (argument != "--uplink" && std::find(seen.begin(), seen.end(), argument) != seen.end()) {
            return Reason{argument + " given twice"};
        }
        seen.push_back(argument);
        if (argument == "--tunnel") {
            continue;
        }
        if (argument == "--json") {
            options.json = true;
            continue;
        }
        static const char* const withValue[] = {
            "--relay",  "--relay-ca", "--relay-user", "--relay-password-file",
            "--listen", "--mode",     "--uplink",     "--max-connections",
            "--warm",   "--collector"};
        if (std::find(std::begin(withValue), std::end(withValue), argument) ==
            std::end(withValue)) {
            return Reason{argument + " cannot be combined with --tunnel (see corridex --help)"};
        }
        if (i + 1 >= arguments.size()) {
            return Reason{argument + " needs a value"};
        }
        const std::string& value = arguments[++i];
        if (argument == "--relay") {
            const auto relay = parseAuthority(value);
            if (!relay) {
                return Reason{"--relay takes HOST:PORT ([ADDRESS]:PORT for IPv6), not " + value};
            }
            options.settings.relay = *relay;
            relayGiven = true;
        } else if (argument == "--relay-ca") {
            options.settings.relayCaFile = value;
        } else if (argument == "--relay-user") {
            if (value.empty() || value.find_first_of(":\r\n") != std::string::npos) {
                return Reason{"--relay-user takes a name without ':' or line breaks"};
            }
            options.settings.login.user = value;
        } else if (argument == "--relay-password-file") {
            options.passwordFile = value;
        } else if (argument == "--listen") {
            const auto listen = parseAuthority(value, true);
            if (!listen) {
                return Reason{"--listen takes ADDRESS:PORT, not " + value};
            }
            if (!isLoopbackHost(listen->host)) {
                return Reason{"--listen " + value +
                              " is not a loopback address: the tunnel listens on 127.0.0.1 or "
                              "::1 alone, so that it is never an open proxy"};
            }
            options.settings.listen = *listen;
        } else if (argument == "--mode") {
            if (value != "spread" && value != "mptcp") {
                return Reason{"--mode takes spread or mptcp, not " + value};
            }
            options.settings.mode = value == "mptcp" ? TunnelMode::mptcp : TunnelMode::spread;
        } else if (argument == "--uplink") {
            if (value.empty() || value.size() > 64 || value.find('/') != std::string::npos) {
                return Reason{"--uplink takes an interface name, not " + value};
            }
            options.settings.uplinks.push_back(value);
        } else if (argument == "--max-connections" || argument == "--warm") {
            const bool limit = argument == "--max-connections";
            const int least = limit ? 1 : 0;
            const int most = limit ? maxTunnelConnections : maxWarmPerUplink;
            const auto number = wholeNumber(value, least, most);
            if (!number) {
                std::string why = argument;
                why.append(" takes a whole number from ").append(std::to_string(least));
                why.append(" to ").append(std::to_string(most)).append(", not ").append(value);
                return Reason{why};
            }
            (limit ? options.settings.maxConnections : options.settings.warmPerUplink) = *number;
        } else if (argument == "--collector") {
            if (value != "macos" && value != "linux") {
                return Reason{"unknown collector " + value + " (macos or linux)"};
            }
            options.collector = value;
        }
    }
    if (!relayGiven) {
        return Reason{"--tunnel needs --relay HOST:PORT"};
    }
    if (options.settings.relayCaFile.empty()) {
        return Reason{"--tunnel needs --relay-ca FILE, the CA that signed the relay's certificate"};
    }
    if (options.settings.login.user.empty()) {
        return Reason{"--tunnel needs --relay-user NAME"};
    }
    return options;
}

} // namespace corridex
