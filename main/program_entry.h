// What each of the programs does first: the command line read once, then
// its mode run. They differ only in how the window (or the menu bar) and the
// tunnel start: `corridex` hands both to the programs beside it, which run
// them (main/sibling_program.h).
#pragma once

#include "cli/command_line.h"
#include "cli/headless_run.h"

namespace corridex {

// Opens the window (or the menu bar) asked for; the exit status.
using WindowStart = int (*)(int argc, char** argv, const CommandLine& command,
                            const WindowRequest& request);
// Runs the tunnel; the exit status.
using TunnelStart = int (*)(char** argv, const TunnelOptions& options,
                            const HeadlessContext& context);

struct ModeStarts {
    WindowStart window = nullptr; // null: no window built
    TunnelStart tunnel = nullptr;
};

// The tunnel's start in a program that links it.
inline int runTunnelHere(char** /*argv*/, const TunnelOptions& options,
                         const HeadlessContext& context) {
    return runHeadless(options, context);
}

// The program's exit status. A window request without a display, or with no
// window built, prints the text report instead; the other modes run in
// cli/. Out of memory or threads, one line, never an abort.
int runProgram(int argc, char** argv, const ModeStarts& starts);

} // namespace corridex
