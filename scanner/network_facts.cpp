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

} // namespace corridex
