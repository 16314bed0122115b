// The tunnel's listener, on loopback alone so that it is never an open
// proxy, and the clients it accepts, made ready for the loop.
#pragma once

#include "system/descriptor.h"
#include "system/value_or_reason.h"
#include "tunnel/local/destination.h"

#include <cstdint>
#include <string>

namespace corridex {

// Whether a listen address is loopback's (127.0.0.0/8 or ::1).
bool isLoopbackHost(const std::string& host);

// Why the tunnel will not listen there: a name (even localhost, which the
// hosts file may make anything) or an address off loopback; empty when it may.
std::string listenRefusal(const Destination& listen);

// A non-blocking socket listening on listen; why not when it cannot.
ValueOrReason<Descriptor> listenOn(const Destination& listen);

// The port a listening socket has (the one the system chose for 0).
std::uint16_t boundPort(int listener);

// An accepted client's socket set for the loop: non-blocking, no Nagle,
// no SIGPIPE where the system has the option. False when it cannot be.
bool prepareClient(int client);

} // namespace corridex
