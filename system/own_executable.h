// This process's own executable file, and the files installed beside it
// (the programs a program hands on to, the tunnel's TLS library).
#pragma once

#include "system/value_or_reason.h"

#include <string>

namespace corridex {

// This process's own executable, symbolic links resolved: /proc/self/exe on
// Linux, _NSGetExecutablePath on the Mac.
ValueOrReason<std::string> ownExecutable();

// The file at the relative path from the folder of this process's own
// executable.
ValueOrReason<std::string> besideOwnExecutable(const std::string& relative);

} // namespace corridex
