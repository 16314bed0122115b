// Linux: GNOME's settings, read by GNOME and by GLib's and Firefox's
// "system proxy" on other desktops that keep GSettings; gsettings found on
// PATH (the runner takes absolute paths alone).
#include "app/system_proxy.h"

#include <cstdlib>
#include <string_view>

#include <unistd.h>

namespace corridex {
namespace {

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

std::string gsettingsOnPath() {
    const char* variable = std::getenv("PATH");
    std::string_view path = variable != nullptr ? variable : "/usr/bin:/bin";
    while (!path.empty()) {
        const std::size_t end = std::min(path.find(':'), path.size());
        const std::string_view folder = path.substr(0, end);
        if (!folder.empty() && folder.front() == '/') {
            std::string candidate = std::string(folder) + "/gsettings";
            if (::access(candidate.c_str(), X_OK) == 0) {
                return candidate;
            }
        }
        path.remove_prefix(std::min(end + 1, path.size()));
    }
    return {};
}

} // namespace

std::unique_ptr<SystemProxy> thisSystemProxy(CommandRunner runner) {
    return gnomeProxy(std::move(runner), gsettingsOnPath(), environment("XDG_CURRENT_DESKTOP"));
}

std::string systemProxyRecordPath() {
    std::string state = environment("XDG_STATE_HOME");
    if (state.empty() || state.front() != '/') {
        const std::string home = environment("HOME");
        if (home.empty()) {
            return {};
        }
        state = home + "/.local/state";
    }
    return state + "/corridex/system-proxy.json";
}

} // namespace corridex
