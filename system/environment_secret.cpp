#include "system/environment_secret.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace corridex {

std::optional<std::string> takeEnvironmentSecret(const char* name) {
    char* value = std::getenv(name);
    if (value == nullptr) {
        return std::nullopt;
    }
    std::string taken(value);
    // A volatile pointer, so that the overwrite is not dropped as dead.
    for (volatile char* byte = value; *byte != '\0'; ++byte) {
        *byte = 'x';
    }
    ::unsetenv(name);
    return taken;
}

bool isSecretEntry(std::string_view entry) {
    return std::any_of(std::begin(secretVariables), std::end(secretVariables),
                       [&](std::string_view name) {
                           return entry.size() > name.size() && entry.starts_with(name) &&
                                  entry[name.size()] == '=';
                       });
}

} // namespace corridex
