#include "display_check.h"

#include <cstdlib>

namespace corridex {
namespace {

bool isSet(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
}

} // namespace

bool hasDisplay() {
#if defined(__APPLE__)
    return true;
#else
    return isSet("DISPLAY") || isSet("WAYLAND_DISPLAY") || isSet("QT_QPA_PLATFORM");
#endif
}

} // namespace corridex
