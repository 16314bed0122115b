// The starts that hand a mode on to the program beside this one.
#pragma once

#include "main/program_entry.h"
#include "main/sibling_program.h"

namespace corridex {

inline int execWindowProgram(int /*argc*/, char** argv, const CommandLine& /*command*/,
                             const WindowRequest& /*request*/) {
    return execSiblingProgram(windowProgramName, argv);
}

inline int execTunnelProgram(char** argv, const TunnelOptions& /*options*/,
                             const HeadlessContext& /*context*/) {
    return execSiblingProgram(tunnelProgramName, argv);
}

// The window's start where it is built, else none (the text report).
inline constexpr WindowStart windowProgramStart =
#if CORRIDEX_WITH_WINDOW
    execWindowProgram;
#else
    nullptr;
#endif

} // namespace corridex
