// The relay's password in the system's keychain (the Mac's Keychain, the
// Secret Service on Linux) through QtKeychain, never in a settings file:
// QtKeychain's insecure fallback (a plain QSettings entry) stays off. Its
// jobs run without blocking the GUI thread; each answer comes back on it.
#pragma once

#include "system/value_or_reason.h"

#include <QObject>

#include <functional>
#include <optional>
#include <string>

namespace corridex {

// The password kept; a reason when none is kept or the keychain cannot be
// reached. done is not called once context has gone.
void readRelayPassword(QObject* context, std::function<void(ValueOrReason<std::string>)> done);

// Keeps password (over any kept before); the reason when it could not.
void storeRelayPassword(QObject* context, const std::string& password,
                        std::function<void(std::optional<Reason>)> done);

} // namespace corridex
