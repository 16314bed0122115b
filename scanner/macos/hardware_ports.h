// Reads networksetup's hardware-port listing: each port is a line
// "Hardware Port: NAME" followed by a line "Device: DEV".
#pragma once

#include "scanner/network_facts.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corridex {

// The ports in listing order; a port line without a device line after it
// (before the next port line) is left out.
std::vector<HardwarePort> hardwarePortList(std::string_view listing);

// The device of the first port named "Wi-Fi" (older macOS: "AirPort").
std::optional<std::string> wifiDeviceOf(const std::vector<HardwarePort>& ports);

// The device networksetup is asked about for Wi-Fi power: the Wi-Fi device,
// or en0 when the listing names none.
std::string wifiQueryDevice(const std::optional<std::string>& wifiDevice);

} // namespace corridex
