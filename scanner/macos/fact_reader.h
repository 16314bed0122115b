// From the Mac's five outputs to what they say.
#pragma once

#include "scanner/macos/mac_tools.h"
#include "scanner/network_facts.h"

#include <string_view>

namespace corridex {

// The names of tunnel kinds: utun, ppp, wg and ipsec, by exact prefix.
bool isTunnelName(std::string_view name);

// A pure function of the outputs' texts.
NetworkFacts readFacts(const MacToolOutputs& outputs);

} // namespace corridex
