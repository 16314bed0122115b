// The application with its window, run until its last window closes; or,
// asked for the menu bar, as its status item until "Quit".
#pragma once

#include "cli/command_line.h"

#include <memory>

namespace corridex {

// Where no status area exists (no tray host on Linux) the menu bar says so
// in one line on standard error and the window opens instead.
int runWindow(int argc, char** argv, std::shared_ptr<const FactCollector> collector,
              WindowRequest request);

} // namespace corridex
