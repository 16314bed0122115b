#include "scanner/network_facts.h"

namespace corridex {

const char* wifiPowerName(WifiPower power) {
    switch (power) {
    case WifiPower::on:
        return "on";
    case WifiPower::off:
        return "off";
    case WifiPower::unknown:
        return "unknown";
    }
    return "unknown";
}

bool hasDefaultRoute(const NetworkFacts& facts) {
    return facts.defaultRouteInterface.has_value() || facts.kernelDefaultRoute;
}

const char* factSystemName(FactSystem system) {
    return system == FactSystem::linuxKernel ? "linux" : "macos";
}

const char* factSystemTitle(FactSystem system) {
    return system == FactSystem::linuxKernel ? "Linux" : "Mac";
}

} // namespace corridex
