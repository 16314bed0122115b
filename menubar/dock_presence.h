// Whether the application shows in the Dock. On the Mac a menu-bar
// application is an agent (no Dock icon, no menu bar of its own) and
// becomes a regular one while its window is open, so that the window comes
// to the front; elsewhere there is nothing to change.
#pragma once

#include <functional>

namespace corridex {

// shown: a regular application, brought to the front; otherwise an agent.
void showInDock(bool shown);

// The window's mode, at start. The bundle declares itself an agent
// (LSUIElement), so that menu-bar mode shows no Dock icon or menu bar even
// while launching at login; the window's mode is a regular application.
void startAsRegularApplication();

// From now on, opened runs when the application is opened again while it
// runs: Corridex.app opened from the Finder, open(1) or the Dock. Only the
// Mac has that event; a second start on Linux is a process of its own.
void whenReopened(const std::function<void()>& opened);

} // namespace corridex
