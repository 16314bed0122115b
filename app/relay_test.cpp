#include "app/relay_test.h"

#include "system/host_port.h"
#include "tunnel/relay/relay_login.h"
#include "tunnel/relay_check.h"
#include "tunnel/tunnel_addresses.h"

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <optional>

namespace corridex {

RelayTestResult testRelay(const TunnelSettings& settings) {
    auto tls = tlsClientContext(settings.relayCaFile);
    if (const auto* reason = std::get_if<Reason>(&tls)) {
        return {RelayState::unknown, reason->message};
    }
    auto relay = resolveRelay(settings.relay);
    if (const auto* reason = std::get_if<Reason>(&relay)) {
        return {RelayState::unreachable, "unreachable: " + reason->message};
    }
    std::string header = proxyAuthorization(settings.login);
    RelayCheck check(relayCheckRequest(authorityOf(settings.relay), header), RelayCheck::Timing{});
    wipeSecret(header);
    using Clock = RelayCheck::Clock;
    check.start(std::make_unique<RelayConnection>(std::get<RelayAddress>(relay),
                                                  std::get<TlsContext>(tls).get(), std::nullopt,
                                                  false),
                Clock::now());
    std::optional<TunnelEvent> said;
    while (check.connection() != nullptr) {
        short ready = 0;
        if (const int fd = check.connection()->descriptor(); fd >= 0) {
            pollfd one{fd, check.events(), 0};
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                check.deadline() - Clock::now());
            const int waited = ::poll(
                &one, 1,
                static_cast<int>(std::max<long long>(0, std::min<long long>(left.count(), 1000))));
            ready = waited > 0 ? one.revents : static_cast<short>(0);
        }
        if (auto event = check.serve(ready, Clock::now())) {
            said = std::move(event);
        }
    }
    return {check.state(), said ? said->detail : relayStateName(check.state())};
}

} // namespace corridex
