// The Mac: networksetup(8), where macOS puts it.
#include "app/system_proxy.h"

#include <cstdlib>

namespace corridex {

std::unique_ptr<SystemProxy> thisSystemProxy(CommandRunner runner) {
    return networksetupProxy(std::move(runner), "/usr/sbin/networksetup");
}

std::string systemProxyRecordPath() {
    const char* home = std::getenv("HOME");
    if (home == nullptr || *home == '\0') {
        return {};
    }
    return std::string(home) + "/Library/Application Support/Corridex/system-proxy.json";
}

} // namespace corridex
