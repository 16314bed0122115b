// The descriptors the tunnel may open: the soft limit raised to the hard one
// at its start, and how many clients that leaves room for, each taking two
// (its socket and its relay connection's) beside the fixed few.
#pragma once

#include <cstddef>
#include <string>

namespace corridex {

// Raises the soft RLIMIT_NOFILE as far as the system allows.
void raiseDescriptorLimit();
// The soft limit in effect, and how many descriptors are open now.
long descriptorLimit();
long descriptorsInUse();

// The connections that fit in room (the limit less the descriptors open at
// the start): two descriptors each, beside a health probe and the warm
// connections of each uplink, and a reserve for the relay's check, ip(8)'s
// pipes and a file read now and then.
int connectionsThatFit(long room, std::size_t uplinks, int warmPerUplink);

// The line saying that asked was cut to fit: what the limit is, why.
std::string connectionsCutText(int asked, int fit, long limit);

} // namespace corridex
