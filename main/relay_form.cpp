#include "main/relay_form.h"

#include "cli/tunnel_options.h"
#include "tunnel/relay/relay_login.h"
#include "tunnel/relay/tls_client.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace corridex {
namespace {

void refuse(CheckedRelayForm& form, RelayField field, std::optional<Reason> reason) {
    if (reason) {
        form.refusals.push_back({field, std::move(reason->message)});
    }
}

// Whether the kernel gives MPTCP sockets (Linux 5.6 and later, enabled).
bool systemOffersMptcp() {
#if defined(IPPROTO_MPTCP)
    const int fd = ::socket(AF_INET, SOCK_STREAM, IPPROTO_MPTCP);
    if (fd < 0) {
        return false;
    }
    ::close(fd);
    return true;
#else
    return false;
#endif
}

} // namespace

CheckedRelayForm checkRelayForm(const RelaySettings& fields, const std::string& password,
                                bool readCa) {
    CheckedRelayForm form;
    TunnelOptions options;
    refuse(form, RelayField::relay, applyTunnelOption(options, Option::relay, fields.relay));
    if (fields.ca.empty()) {
        refuse(form, RelayField::ca,
               Reason{"choose the CA file that signed the relay's certificate, or the system's "
                      "trusted CAs"});
    } else {
        refuse(form, RelayField::ca, applyTunnelOption(options, Option::relayCa, fields.ca));
        if (readCa) {
            auto read = tlsClientContext(fields.ca);
            if (auto* reason = std::get_if<Reason>(&read)) {
                refuse(form, RelayField::ca, std::move(*reason));
            }
        }
    }
    refuse(form, RelayField::user, applyTunnelOption(options, Option::relayUser, fields.user));
    auto checked = relayPassword(std::nullopt, password.c_str());
    if (auto* reason = std::get_if<Reason>(&checked)) {
        refuse(form, RelayField::password, std::move(*reason));
    } else {
        options.settings.login.password = std::move(std::get<std::string>(checked));
        wipeSecret(std::get<std::string>(checked));
    }
    refuse(form, RelayField::mode, applyTunnelOption(options, Option::tunnelMode, fields.mode));
    refuse(form, RelayField::port,
           applyTunnelOption(options, Option::listen,
                             "127.0.0.1:" + std::to_string(fields.localPort)));
    if (fields.localPort <= 0) {
        refuse(form, RelayField::port, Reason{"the local port is from 1 to 65535"});
    }
    // Each as its option's value, INTERFACE:VALUE.
    const auto named = [](const std::string& interface, const std::string& value) {
        std::string joined = interface;
        joined += ':';
        joined += value;
        return joined;
    };
    for (const auto& [interface, role] : fields.roles) {
        if (auto reason = applyTunnelOption(options, Option::uplink, named(interface, role))) {
            form.refusals.push_back({RelayField::role, std::move(reason->message), interface});
        }
    }
    options.settings.uplinks.clear(); // a role names no uplink to use alone
    for (const auto& [interface, size] : fields.caps) {
        if (size.empty()) {
            continue;
        }
        if (auto reason = applyTunnelOption(options, Option::cap, named(interface, size))) {
            form.refusals.push_back({RelayField::cap, std::move(reason->message), interface});
        }
    }
    refuse(form, RelayField::capPeriod,
           applyTunnelOption(options, Option::capPeriod, fields.capPeriod));
    form.settings = std::move(options.settings);
    wipeSecret(options.settings.login.password); // NOLINT(bugprone-use-after-move)
    return form;
}

std::vector<std::string> offeredTunnelModes() {
    std::vector<std::string> modes{"spread"};
    if (systemOffersMptcp()) {
        modes.emplace_back("mptcp");
    }
    return modes;
}

} // namespace corridex
