// Whether a window can be shown on the Mac: the process's security session
// says whether it has graphic access (SessionGetInfo, Security/AuthSession.h).
// A process started over SSH with nobody logged in at the Mac has none.
#include "cli/display_check.h"

#include <Security/AuthSession.h>

#include <cstdlib>

namespace corridex {

bool hasDisplay(const EnvironmentLookup& /*lookup*/) {
    SessionAttributeBits attributes = 0;
    // When it cannot tell, assume the usual case, a user at the Mac.
    if (SessionGetInfo(callerSecuritySession, nullptr, &attributes) != errSessionSuccess) {
        return true;
    }
    return (attributes & sessionHasGraphicAccess) != 0;
}

bool hasDisplay() {
    return hasDisplay([](const char* name) { return std::getenv(name); });
}

} // namespace corridex
