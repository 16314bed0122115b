// The command-line side of the program: --report, --json and --help, which
// print and exit without opening a window.
#pragma once

#include <optional>

namespace corridex {

// Handles the options that need no window. Returns the exit code when the
// arguments were handled here, nothing when the window should open.
std::optional<int> runHeadless(int argc, char** argv);

} // namespace corridex
