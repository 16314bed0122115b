// Runs one external command and returns everything it printed as one text.
#pragma once

#include "command_output.h"

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace corridex {

// How the scan reaches the system: given an executable's absolute path and its
// arguments, returns the command's merged standard output and error.
using CommandRunner = std::function<CommandOutput(const std::string& path,
                                                  const std::vector<std::string>& arguments)>;

inline constexpr std::chrono::milliseconds defaultCommandTimeout{10'000};

// Starts path (absolute, no PATH search, no shell) with the arguments, its
// standard output and error on one pipe and standard input inherited; no
// other descriptor reaches the child. Reads to end of file while the child
// runs, then reaps it. Returns the output as UTF-8 (ill-formed sequences
// replaced by U+FFFD), or:
//   "Command failed: PATH ARGS..." when the command cannot be started;
//   "Command timed out: PATH ARGS..." when it has not finished within the
//   time limit, after its whole process group has been killed and reaped.
// The exit status is not examined.
CommandOutput runCommand(const std::string& path, const std::vector<std::string>& arguments,
                         std::chrono::milliseconds timeout = defaultCommandTimeout);

// runCommand with the given time limit, as a CommandRunner.
CommandRunner systemCommandRunner(std::chrono::milliseconds timeout = defaultCommandTimeout);

// "PATH ARGS..." as the failure texts show a command line: the path, one
// space, and the arguments joined with single spaces.
std::string commandLineText(const std::string& path, const std::vector<std::string>& arguments);

} // namespace corridex
