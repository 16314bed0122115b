#include "system/login_entry.h"

#include <cstdlib>

namespace corridex {

// A LaunchAgent in the user's own folder (launchd.plist(5)): it needs no
// signing and works on every deployment target, where SMAppService needs
// macOS 13.
ValueOrReason<LoginEntry> systemLoginEntry(const std::string& program) {
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] != '/') {
        return Reason{"no home folder ($HOME) for the LaunchAgent"};
    }
    return launchAgentEntry(home, program);
}

} // namespace corridex
