// Whether a window can be shown at all.
#pragma once

#include <functional>

namespace corridex {

// Reads one environment variable: its value, or null when unset.
using EnvironmentLookup = std::function<const char*(const char* name)>;

// False on a Linux or BSD machine with no X11 or Wayland display and no
// platform chosen through QT_QPA_PLATFORM; on the Mac, false when the process
// has no window-server session (started over SSH with nobody logged in).
bool hasDisplay(const EnvironmentLookup& lookup);
bool hasDisplay();

} // namespace corridex
