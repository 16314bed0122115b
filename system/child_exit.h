// Reaps a child by waiting for its exit itself, with a deadline and a
// cancellation: no polling, so a child that exits is reaped the moment it
// can be, and one that lingers costs no processor while it does.
#pragma once

#include "system/cancellation.h"
#include "system/descriptor.h"

#include <sys/types.h>

#include <chrono>
#include <optional>

namespace corridex {

// The child's wait status once reaped; nothing when the deadline passed or
// cancel was set first (the child is then left unreaped, for its caller to
// kill). A child that cannot be waited for (not ours, or reaped already)
// reads as status 0.
std::optional<int> reapChildBy(pid_t child, std::chrono::steady_clock::time_point deadline,
                               const Cancellation* cancel);

// A descriptor that becomes readable when child exits (Linux: pidfd_open(2);
// the Mac: a kqueue with the child's EVFILT_PROC NOTE_EXIT), or none when the
// system refuses one (an old kernel, no descriptors left, a child already
// gone): then reapChildBy polls instead.
Descriptor childExitDescriptor(pid_t child);

} // namespace corridex
