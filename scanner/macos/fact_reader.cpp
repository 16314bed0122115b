#include "scanner/macos/fact_reader.h"

#include "scanner/macos/hardware_ports.h"
#include "scanner/macos/output_readers.h"
#include "scanner/unicode_text.h"

namespace corridex {
namespace {

template <typename Keep>
std::vector<std::string> namesWhere(const std::vector<std::string>& names, Keep keep) {
    std::vector<std::string> kept;
    for (const std::string& name : names) {
        if (keep(std::string_view(name))) {
            kept.push_back(name);
        }
    }
    return kept;
}

} // namespace

bool isTunnelName(std::string_view name) {
    return name.starts_with("utun") || name.starts_with("ppp") || name.starts_with("wg") ||
           name.starts_with("ipsec");
}

NetworkFacts readFacts(const MacToolOutputs& outputs) {
    NetworkFacts facts;
    facts.hardwarePorts = hardwarePortList(outputs.hardwarePorts);
    facts.networksetup.hardwarePorts = std::string(trimmedOrFallback(outputs.hardwarePorts, ""));
    facts.wifi.device = wifiDeviceOf(facts.hardwarePorts);
    facts.networksetup.wifiPower = std::string(trimmedOrFallback(outputs.wifiPower, ""));
    facts.wifi.power = wifiPowerState(outputs.wifiPower);

    facts.activeInterfaces = activeInterfaceNames(outputs.interfaces);
    facts.defaultRouteInterface = firstMatch(outputs.route, "interface:");
    facts.tunnels = namesWhere(facts.activeInterfaces, isTunnelName);
    const std::string wifiDevice = wifiQueryDevice(facts.wifi.device);
    facts.ethernetCandidates = namesWhere(facts.activeInterfaces, [&](std::string_view name) {
        return name.starts_with("en") && name != wifiDevice;
    });

    facts.resolverCount = text::countOccurrences(outputs.dns, "nameserver[");
    facts.dnsDetail = compactDNS(outputs.dns);
    return facts;
}

} // namespace corridex
