#include "display_check.h"

#include <cstdlib>

#if defined(__APPLE__)
#include <Security/AuthSession.h>
#endif

namespace corridex {

bool hasDisplay(const EnvironmentLookup& lookup) {
#if defined(__APPLE__)
    // A process started over SSH with nobody logged in at the Mac has no
    // window-server session: the security session says whether it has
    // graphic access (SessionGetInfo, Security/AuthSession.h). When it
    // cannot tell, assume the usual case, a user at the Mac.
    (void)lookup;
    SessionAttributeBits attributes = 0;
    if (SessionGetInfo(callerSecuritySession, nullptr, &attributes) != errSessionSuccess) {
        return true;
    }
    return (attributes & sessionHasGraphicAccess) != 0;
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
