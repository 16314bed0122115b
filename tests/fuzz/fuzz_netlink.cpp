// rtnetlink dumps as the kernel might send them, or not: each parser reads
// only whole messages and attributes that fit, and keeps its promises.
#include "fuzz_checks.h"
#include "system/link_snapshot.h"

#include <span>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace corridex;
    const std::span<const unsigned char> bytes(data, size);
    std::vector<LinkRecord> links;
    parseLinkMessages(bytes, links);
    for (const LinkRecord& link : links) {
        fuzz::require(!link.name.empty() && link.name.size() < 16,
                      "a link's name is 1 to 15 bytes (IFNAMSIZ)");
        fuzz::require(link.name.find('\0') == std::string::npos, "a link's name has no NUL");
    }
    std::vector<AddressRecord> addresses;
    parseAddressMessages(bytes, addresses);
    for (const AddressRecord& address : addresses) {
        fuzz::require(!address.text.empty() && address.text.size() < 46,
                      "an address is printed in full");
    }
    std::vector<DefaultRouteRecord> routes;
    parseRouteMessages(bytes, routes);
    for (const DefaultRouteRecord& route : routes) {
        fuzz::require(route.index > 0, "a default route leaves by an interface");
    }
    fuzz::require(links.size() + addresses.size() + routes.size() <= size / 16 + 1,
                  "every record comes from a message of its own");
    return 0;
}
