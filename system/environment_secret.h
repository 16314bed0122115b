// Secrets that come in through the environment: taken out of it once read,
// so that no child started later inherits them, and never handed to a child.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace corridex {

// The variables that hold secrets; the command runner leaves them out of
// every child's environment.
inline constexpr std::string_view secretVariables[] = {"CORRIDEX_RELAY_PASSWORD"};

// The variable's value, overwritten in place (the process's first
// environment block is what /proc/PID/environ shows) and removed from the
// environment; nullopt when it is not set. Call before any thread starts.
std::optional<std::string> takeEnvironmentSecret(const char* name);

// Whether an environment entry ("NAME=value") is one of secretVariables.
bool isSecretEntry(std::string_view entry);

} // namespace corridex
