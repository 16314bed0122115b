// The programs beside `corridex`: it carries neither the window toolkit nor
// OpenSSL, and hands the window and the menu bar to `corridex-window`, the
// tunnel to `corridex-tunnel`, each replacing this process (execv), so the
// process, its signals and its exit status stay one.
#pragma once

#include "system/value_or_reason.h"

#include <string>

namespace corridex {

// Beside the command-line program (inside the Mac's bundle, Contents/MacOS/).
inline constexpr const char* windowProgramName = "corridex-window";
inline constexpr const char* tunnelProgramName = "corridex-tunnel";

// Replaces this process with the named program beside it, with the same
// arguments and environment; returns only when it cannot, saying why in
// one line on standard error, with status 1.
int execSiblingProgram(const char* name, char** argv);

} // namespace corridex
