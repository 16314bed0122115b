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

} // namespace corridex
