// What both programs do first: the command line read once, then its mode
// run. Only a window request is theirs to differ on: the command-line
// program hands it to the window program, the window program opens it.
#pragma once

#include "cli/command_line.h"

namespace corridex {

// Opens the window (or the menu bar) asked for; the exit status.
using WindowStart = int (*)(int argc, char** argv, const CommandLine& command,
                            const WindowRequest& request);

// The program's exit status. A window request without a display, or with no
// window built (startWindow null), prints the text report instead; every
// other mode runs in cli/. Out of memory or threads, one line, never abort.
int runProgram(int argc, char** argv, WindowStart startWindow);

} // namespace corridex
