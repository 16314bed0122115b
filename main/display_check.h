// Whether a window can be shown at all.
#pragma once

namespace corridex {

// False on a Linux or BSD machine with no X11 or Wayland display and no
// platform chosen through QT_QPA_PLATFORM; true on the Mac.
bool hasDisplay();

} // namespace corridex
