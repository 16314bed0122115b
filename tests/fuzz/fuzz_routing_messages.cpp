// Darwin's routing-socket messages and table dumps as the kernel might send
// them, or not: the reader takes only whole messages of its version, and
// what it finds keeps its promises.
#include "fuzz_checks.h"
#include "system/routing_messages.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <span>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace corridex;
    const std::span<const unsigned char> bytes(data, size);
    const auto messages = darwin::readRoutingMessages(bytes);
    fuzz::require(messages.size() <= size / 4, "every message is at least its 4-byte start");
    darwin::RoutingChanges changes;
    for (const darwin::RoutingMessage& message : messages) {
        fuzz::require(message.index >= 0 && message.index <= 0xffff,
                      "an interface index is 16 bits");
        fuzz::require(!message.defaultRoute || message.family == AF_INET ||
                          message.family == AF_INET6,
                      "a default route is IPv4's or IPv6's");
        (void)changes.changes(message);
    }
    for (const DefaultRouteRecord& route : darwin::defaultRoutesOf(bytes)) {
        fuzz::require(route.index > 0, "a default route leaves by an interface");
        fuzz::require(route.metric <= 1, "a default route is scoped or not");
    }
    return 0;
}
