#include "scanner/macos/hardware_ports.h"

#include "scanner/unicode_text.h"

namespace corridex {
namespace {

// The trimmed rest of a line that, trimmed, begins with prefix.
std::optional<std::string_view> valueAfter(std::string_view line, std::string_view prefix) {
    const std::string_view trimmed = text::trim(line, text::TrimSet::whitespace);
    if (!trimmed.starts_with(prefix)) {
        return std::nullopt;
    }
    return text::trim(trimmed.substr(prefix.size()), text::TrimSet::whitespace);
}

} // namespace

std::vector<HardwarePort> hardwarePortList(std::string_view listing) {
    std::vector<HardwarePort> ports;
    std::optional<std::string> pendingPort;
    text::forEachLine(listing, [&](std::string_view line) {
        if (const auto port = valueAfter(line, "Hardware Port:")) {
            pendingPort = std::string(*port);
        } else if (const auto device = valueAfter(line, "Device:"); device && pendingPort) {
            ports.push_back({std::move(*pendingPort), std::string(*device)});
            pendingPort.reset();
        }
        return true;
    });
    return ports;
}

std::optional<std::string> wifiDeviceOf(const std::vector<HardwarePort>& ports) {
    for (const HardwarePort& port : ports) {
        if ((port.port == "Wi-Fi" || port.port == "AirPort") && !port.device.empty()) {
            return port.device;
        }
    }
    return std::nullopt;
}

std::string wifiQueryDevice(const std::optional<std::string>& wifiDevice) {
    return wifiDevice.value_or("en0");
}

} // namespace corridex
