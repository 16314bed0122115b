// The saved relay as the tunnel's settings: QSettings' fields checked as
// the command line's options, with the keychain's password. What "Use all
// paths" starts the tunnel with (TunnelSwitch's source).
#pragma once

#include "app/tunnel_switch.h"

#include <QObject>

namespace corridex {

// Reads without blocking; done on context's thread, not once it has gone.
void readSavedTunnelSettings(QObject* context, TunnelSwitch::SettingsReady done);

} // namespace corridex
