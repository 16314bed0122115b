// Where a path probe connects to: "HOST:PORT", or "[ADDR]:PORT" for IPv6.
// Numeric addresses are used as given; names are resolved once, before any
// probe is sent.
#pragma once

#include "system/value_or_reason.h"

#include <sys/socket.h>

#include <string>
#include <variant>
#include <vector>

namespace corridex {

struct ProbeTarget {
    std::string text; // as given, "1.1.1.1:443"
    sockaddr_storage address{};
    socklen_t length = 0;
};

// One line saying why a target cannot be used: "'x:99999': port out of range".
using ProbeTargetError = Reason;

// Parses and resolves one target.
ValueOrReason<ProbeTarget> resolveProbeTarget(const std::string& text);

// The two public anycast DNS services' HTTPS ports.
std::vector<std::string> defaultProbeTargets();

} // namespace corridex
