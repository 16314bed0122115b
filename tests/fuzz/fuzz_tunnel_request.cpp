// A local client's request to the tunnel, whatever it sends and however it
// is cut into reads: nothing crashes, the request is never longer than what
// came, and a destination it yields cannot change the relay's request.
#include "fuzz_checks.h"
#include "tunnel/local/local_request.h"
#include "tunnel/tunnel_session.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace corridex;
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    // The first byte says how the rest is cut into reads.
    const std::size_t step = size > 0 ? 1 + data[0] % 64 : 1;
    // The last byte's high bit asks for a local login ("me:pw" alone passes).
    const LocalLoginCheck check{[](std::string_view user, std::string_view password) {
                                    return user == "me" && password == "pw";
                                },
                                [](std::string_view value) { return value == "Basic bWU6cHc="; }};
    LocalRequest request(size > 0 && (data[size - 1] & 0x80) != 0 ? &check : nullptr);
    for (std::size_t seen = 0;
         seen < bytes.size() && request.state() == LocalRequest::State::reading;) {
        seen = std::min(bytes.size(), seen + step);
        request.feed(std::string_view(bytes).substr(0, std::min(seen, maxLocalRequest)));
        fuzz::require(request.takeReply().size() <= 1024, "a reply is short");
    }
    if (request.state() == LocalRequest::State::ready) {
        fuzz::require(request.consumed() <= bytes.size(), "the request is within what came");
        const Destination& destination = request.destination();
        fuzz::require(isSafeHost(destination.host) && destination.port != 0,
                      "the destination is clean");
        const auto again = parseAuthority(authorityOf(destination));
        fuzz::require(again && *again == destination, "the relay reads the same destination");
        const std::string relayed =
            relayConnectRequest(destination, "Proxy-Authorization: Basic eA==\r\n");
        fuzz::require(relayed.find("\r\n\r\n") == relayed.size() - 4,
                      "the relay's request is one head");
        fuzz::require(relayed.find('\0') == std::string::npos, "and holds no NUL");
    }
    fuzz::require(!request.failure(TunnelFailure::malformed, "x").empty(),
                  "a refusal says something");
    return 0;
}
