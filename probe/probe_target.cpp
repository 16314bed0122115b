#include "probe/probe_target.h"

#include <netdb.h>

#include <charconv>
#include <cstring>

namespace corridex {
namespace {

ProbeTargetError failure(const std::string& text, const std::string& why) {
    return {"'" + text + "': " + why};
}

} // namespace

std::vector<std::string> defaultProbeTargets() {
    return {"1.1.1.1:443", "9.9.9.9:443"};
}

ValueOrReason<ProbeTarget> resolveProbeTarget(const std::string& text) {
    std::string host;
    std::string port;
    if (text.starts_with("[")) {
        const std::size_t close = text.find(']');
        if (close == std::string::npos || close + 1 >= text.size() || text[close + 1] != ':') {
            return failure(text, "expected [ADDRESS]:PORT");
        }
        host = text.substr(1, close - 1);
        port = text.substr(close + 2);
    } else {
        const std::size_t colon = text.rfind(':');
        if (colon == std::string::npos || text.find(':') != colon) {
            return failure(text, "expected HOST:PORT (an IPv6 address as [ADDRESS]:PORT)");
        }
        host = text.substr(0, colon);
        port = text.substr(colon + 1);
    }
    if (host.empty()) {
        return failure(text, "no host");
    }
    unsigned number = 0;
    const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), number);
    if (port.empty() || error != std::errc() || end != port.data() + port.size()) {
        return failure(text, "the port is not a number");
    }
    if (number < 1 || number > 65535) {
        return failure(text, "port out of range (1 to 65535)");
    }

    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const int status = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &found);
    if (status != 0 || found == nullptr) {
        return failure(text, std::string("does not resolve (") + ::gai_strerror(status) + ")");
    }
    ProbeTarget target;
    target.text = text;
    std::memcpy(&target.address, found->ai_addr, found->ai_addrlen);
    target.length = found->ai_addrlen;
    ::freeaddrinfo(found);
    return target;
}

} // namespace corridex
