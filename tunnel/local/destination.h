// Where a local client asks the tunnel to connect: a host (a name, an IPv4
// address or an IPv6 address) and a port, as the SOCKS or HTTP request gave
// them, parsed and written as every HOST:PORT is.
#pragma once

#include "system/host_port.h"

namespace corridex {

using Destination = HostPort;

} // namespace corridex
