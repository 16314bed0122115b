#include "menubar/dock_presence.h"

namespace corridex {

// A tray application on Linux has no Dock icon to hide: its window is an
// ordinary one in the task bar while it is open.
void showInDock(bool /*shown*/) {}

void startAsRegularApplication() {}

void whenReopened(const std::function<void()>& /*opened*/) {}

} // namespace corridex
