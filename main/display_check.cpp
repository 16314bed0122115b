#include "display_check.h"

#include <cstdlib>

namespace corridex {

bool hasDisplay(const EnvironmentLookup& lookup) {
#if defined(__APPLE__)
    (void)lookup;
    return true;
#else
    auto isSet = [&](const char* name) {
        const char* value = lookup(name);
        return value != nullptr && *value != '\0';
    };
    return isSet("DISPLAY") || isSet("WAYLAND_DISPLAY") || isSet("QT_QPA_PLATFORM");
#endif
}

bool hasDisplay() {
    return hasDisplay([](const char* name) { return std::getenv(name); });
}

} // namespace corridex
