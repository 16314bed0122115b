// A probe as it came out on a Mac with Wi-Fi, a USB Ethernet adapter and a
// WireGuard tunnel: the Wi-Fi steady, the adapter losing some, the tunnel
// slower. Nothing is sent; the target is a documentation address (RFC
// 5737). For the pictures in docs/, the same on every run.
#pragma once

#include "probe/path_probe.h"

#include <vector>

namespace corridex::testing {

ProbeReport recordedProbe(const std::vector<Uplink>& uplinks, const Cancellation& cancel,
                          ProbeProgress& progress);

} // namespace corridex::testing
