#include "cli/tunnel_start.h"

#include "probe/uplink.h"

namespace corridex {

std::vector<std::string> scannedUplinks(const HeadlessContext& context) {
    return uplinkNamesOf(context.source.scan().facts);
}

} // namespace corridex
