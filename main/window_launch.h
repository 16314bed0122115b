// The command-line program carries no window toolkit: a window request is
// handed to the window program beside it, which replaces this process
// (execv), so the process, its signals and its exit status stay one.
#pragma once

#include "system/value_or_reason.h"

#include <string>

namespace corridex {

// The window program's file name, beside the command-line program (inside
// the Mac's bundle, Contents/MacOS/).
inline constexpr const char* windowProgramName = "corridex-window";

// This process's own executable, symbolic links resolved: /proc/self/exe on
// Linux, _NSGetExecutablePath on the Mac.
ValueOrReason<std::string> ownExecutable();

// The file beside this process's own executable.
ValueOrReason<std::string> besideOwnExecutable(const std::string& name);

// Replaces this process with the window program, with the same arguments
// and environment; returns only when it cannot, saying why in one line on
// standard error, with status 1.
int execWindowProgram(char** argv);

} // namespace corridex
