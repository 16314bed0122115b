#include "tunnel/relay/relay_state.h"

namespace corridex {

const char* relayStateName(RelayState state) {
    switch (state) {
    case RelayState::unknown:
        return "unknown";
    case RelayState::ready:
        return "ready";
    case RelayState::untrusted:
        return "untrusted";
    case RelayState::loginRefused:
        return "login refused";
    case RelayState::unreachable:
        return "unreachable";
    }
    return "unknown";
}

RelayState relayStateOf(const RelayCheckEnd& end) {
    if (end.certificateRefused) {
        return RelayState::untrusted;
    }
    if (!end.status) {
        return RelayState::unreachable;
    }
    return *end.status == 407 ? RelayState::loginRefused : RelayState::ready;
}

std::string relayCheckRequest(const std::string& relayAuthority, const std::string& authorization) {
    std::string request = "OPTIONS http://";
    request.append(relayAuthority).append("/ HTTP/1.1\r\nHost: ").append(relayAuthority);
    request.append("\r\n").append(authorization).append("\r\n");
    return request;
}

} // namespace corridex
