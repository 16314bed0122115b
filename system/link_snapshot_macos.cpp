// macOS has no rtnetlink: its facts come from its own tools.
#include "system/link_snapshot.h"

namespace corridex {
namespace {

const char* const notHere = "rtnetlink is Linux's; this system has none";

} // namespace

ValueOrReason<std::vector<LinkRecord>> dumpLinks() {
    return Reason{notHere};
}
ValueOrReason<std::vector<AddressRecord>> dumpAddresses() {
    return Reason{notHere};
}
ValueOrReason<std::vector<DefaultRouteRecord>> dumpDefaultRoutes() {
    return Reason{notHere};
}
void parseLinkMessages(std::span<const unsigned char> /*bytes*/,
                       std::vector<LinkRecord>& /*links*/) {}
void parseAddressMessages(std::span<const unsigned char> /*bytes*/,
                          std::vector<AddressRecord>& /*addresses*/) {}
void parseRouteMessages(std::span<const unsigned char> /*bytes*/,
                        std::vector<DefaultRouteRecord>& /*routes*/) {}

} // namespace corridex
