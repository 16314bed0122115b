// The probe targets people choose for the window and the menu bar (and the
// tunnel's health checks to come), kept with QSettings: one list, checked
// as --probe-target is before it is kept. Empty: the defaults.
#pragma once

#include <QString>

#include <string>
#include <vector>

namespace corridex {

std::vector<std::string> storedProbeTargets();

// Keeps targets already checked (usableProbeTargets); empty goes back to
// the defaults.
void storeProbeTargets(const std::vector<std::string>& targets);

// The targets in a text of one per line: spaces around them and blank
// lines dropped.
std::vector<std::string> probeTargetLines(const QString& text);

} // namespace corridex
