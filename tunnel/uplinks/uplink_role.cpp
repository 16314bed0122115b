#include "tunnel/uplinks/uplink_role.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <climits>

namespace corridex {

const char* uplinkRoleName(UplinkRole role) {
    switch (role) {
    case UplinkRole::primary:
        return "primary";
    case UplinkRole::backup:
        return "backup";
    case UplinkRole::never:
        return "never";
    }
    return "primary";
}

std::optional<UplinkRole> uplinkRoleNamed(std::string_view name) {
    for (const UplinkRole role : {UplinkRole::primary, UplinkRole::backup, UplinkRole::never}) {
        if (name == uplinkRoleName(role)) {
            return role;
        }
    }
    return std::nullopt;
}

bool isPhoneTether(std::string_view hardwarePort, std::string_view driver) {
    // RNDIS is Android's USB tether, CDC Ethernet other phones', ipheth the
    // iPhone's on Linux.
    constexpr std::array<std::string_view, 3> drivers{"rndis_host", "cdc_ether", "ipheth"};
    return hardwarePort.find("iPhone USB") != std::string_view::npos ||
           std::find(drivers.begin(), drivers.end(), driver) != drivers.end();
}

std::string linkDriverOf(const std::string& interface) {
    if (interface.empty() || interface.find('/') != std::string::npos || interface == "." ||
        interface == "..") {
        return {};
    }
    const std::string link = "/sys/class/net/" + interface + "/device/driver";
    std::array<char, PATH_MAX> target{};
    const ssize_t length = ::readlink(link.c_str(), target.data(), target.size() - 1);
    if (length <= 0) {
        return {};
    }
    const std::string_view path(target.data(), static_cast<std::size_t>(length));
    return std::string(path.substr(path.rfind('/') + 1));
}

std::vector<std::string> phoneTethersOf(const NetworkFacts& facts) {
    std::vector<std::string> tethers;
    for (const HardwarePort& port : facts.hardwarePorts) {
        if (!port.device.empty() && isPhoneTether(port.port, {})) {
            tethers.push_back(port.device);
        }
    }
    return tethers;
}

std::string uplinkRoleText(UplinkRole role, bool phoneTether) {
    const std::string tether = phoneTether ? ", a phone's tether" : "";
    switch (role) {
    case UplinkRole::primary:
        return "primary" + tether + ": it takes new connections";
    case UplinkRole::backup:
        return "backup" + tether + ": it takes new connections only while no primary uplink is up";
    case UplinkRole::never:
        return "never" + tether + ": it takes no connections";
    }
    return {};
}

UplinkRole startingRole(std::optional<UplinkRole> chosen, bool phoneTether) {
    if (chosen) {
        return *chosen;
    }
    return phoneTether ? UplinkRole::backup : UplinkRole::primary;
}

} // namespace corridex
