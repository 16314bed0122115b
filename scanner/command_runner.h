// Runs one external command and returns everything it printed as one text.
#pragma once

#include "scanner/command_output.h"
#include "system/cancellation.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace corridex {

// How the scan reaches the system: given an executable's absolute path and its
// arguments, returns the command's merged standard output and error.
using CommandRunner = std::function<CommandOutput(const std::string& path,
                                                  const std::vector<std::string>& arguments)>;

inline constexpr std::chrono::milliseconds defaultCommandTimeout{10'000};
// Far above what any of the tools prints on a real Mac (well under 1 MiB), so
// that only a runaway command meets it.
inline constexpr std::size_t defaultOutputCap = std::size_t{8} << 20;

// Starts path (absolute, no PATH search, no shell) with the arguments, its
// standard output and error on one pipe and standard input inherited; no
// other descriptor reaches the child. Reads to end of file while the child
// runs, then reaps it. Returns the output as UTF-8 (ill-formed sequences
// replaced by U+FFFD), or:
//   "Command failed: PATH ARGS..." when the command cannot be started (or
//   memory runs out while reading it);
//   "Command timed out: PATH ARGS..." when it has not finished within the
//   time limit, or cancel was set, after its whole process group has been
//   killed and reaped.
// At the output cap reading stops, the process group is killed and reaped,
// and the text read so far is the output. The outcome says how it ended; the
// exit status is recorded, never judged. Never throws.
CommandOutput runCommand(const std::string& path, const std::vector<std::string>& arguments,
                         std::chrono::milliseconds timeout = defaultCommandTimeout,
                         const Cancellation* cancel = nullptr,
                         std::size_t outputCap = defaultOutputCap) noexcept;

// runCommand with the given time limit and cancellation, as a CommandRunner.
CommandRunner systemCommandRunner(std::chrono::milliseconds timeout = defaultCommandTimeout,
                                  std::shared_ptr<const Cancellation> cancel = nullptr);

// "PATH ARGS..." as the failure texts show a command line: the path, one
// space, and the arguments joined with single spaces.
std::string commandLineText(const std::string& path, const std::vector<std::string>& arguments);

} // namespace corridex
