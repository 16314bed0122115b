// Readers of the Mac's tools' output, reducing it to what the cards show. They
// take text and return text or lists of text; none of them can fail, and each
// has a fixed answer for output that lacks what it looks for.
#pragma once

#include "scanner/network_facts.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corridex {

// The text without whitespace and newlines at either end, or the fallback
// when nothing is left. The result is a view into text or fallback, so it
// lives as long as they do.
std::string_view trimmedOrFallback(std::string_view text, std::string_view fallback);

// The first line that, trimmed of whitespace, begins with prefix: with every
// occurrence of prefix removed and then trimmed. Absent when no line begins
// with it; possibly empty.
std::optional<std::string> firstMatch(std::string_view text, std::string_view prefix);

// The names of the active interfaces in ifconfig output, sorted by Unicode
// scalar values of their canonical composition.
std::vector<std::string> activeInterfaceNames(std::string_view interfaceText);

// Up to 18 resolver lines ("nameserver[", "if_index", "flags") of scutil --dns
// output, or "No DNS output returned.".
std::string compactDNS(std::string_view dnsText);

// The Wi-Fi power networksetup reports: the part of the trimmed text after
// its last ":" (all of it when there is none), trimmed, is "On" or "Off" in
// any letter case; anything else is unknown.
WifiPower wifiPowerState(std::string_view powerText);

// True when that state is on.
bool wifiPowerIsOn(std::string_view powerText);

} // namespace corridex
