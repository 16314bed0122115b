// Whether a window can be shown on Linux and the BSDs: an X11 or Wayland
// display, or a platform chosen through QT_QPA_PLATFORM.
#include "cli/display_check.h"

#include <cstdlib>

namespace corridex {

bool hasDisplay(const EnvironmentLookup& lookup) {
    auto isSet = [&](const char* name) {
        const char* value = lookup(name);
        return value != nullptr && *value != '\0';
    };
    return isSet("DISPLAY") || isSet("WAYLAND_DISPLAY") || isSet("QT_QPA_PLATFORM");
}

bool hasDisplay() {
    return hasDisplay([](const char* name) { return std::getenv(name); });
}

} // namespace corridex
