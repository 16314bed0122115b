#include "system/login_entry.h"

#include <cstdlib>

namespace corridex {

ValueOrReason<LoginEntry> systemLoginEntry(const std::string& program) {
    // The XDG base directories: a relative $XDG_CONFIG_HOME is to be ignored.
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config != nullptr && config[0] == '/') {
        return autostartEntry(config, program);
    }
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] != '/') {
        return Reason{"no home folder ($HOME) for the autostart entry"};
    }
    return autostartEntry(std::string(home) + "/.config", program);
}

ValueOrReason<std::shared_ptr<LoginItem>> systemLoginItem(const std::string& program) {
    ValueOrReason<LoginEntry> entry = systemLoginEntry(program);
    if (const auto* reason = std::get_if<Reason>(&entry)) {
        return *reason;
    }
    return fileLoginItem(std::get<LoginEntry>(std::move(entry)));
}

} // namespace corridex
