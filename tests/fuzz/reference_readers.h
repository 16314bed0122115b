// Straightforward forms of the readers: every line split and tested in turn.
// The fuzz target fuzz_readers_match_reference checks that the one-pass
// readers of the scan core give the same answers on any input.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corridex::reference {

std::optional<std::string> firstMatch(std::string_view text, std::string_view prefix);
std::vector<std::string> activeInterfaceNames(std::string_view interfaceText);
std::string compactDNS(std::string_view dnsText);

} // namespace corridex::reference
