#include "cli/tunnel_start.h"

#include "probe/uplink.h"

namespace corridex {

std::vector<std::string> uplinkNames(const NetworkFacts& facts) {
    std::vector<std::string> names;
    for (const Uplink& uplink : uplinksOf(facts)) {
        names.push_back(uplink.interface);
    }
    return names;
}

std::vector<std::string> scannedUplinks(const HeadlessContext& context) {
    return uplinkNames(context.source.scan().facts);
}

} // namespace corridex
