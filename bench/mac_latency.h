// A runner that answers from recorded macOS output after the time the tools
// take on a Mac (networksetup 120 ms a call, route 5 ms, scutil 20 ms,
// ifconfig 10 ms), or never for one tool: the scan's waiting, without the
// tools. Each wait ends at once when the cancellation is set.
#pragma once

#include "scanner/command_runner.h"
#include "system/cancellation.h"

#include <memory>
#include <string>

namespace corridex::bench {

// hungTool: the path of a tool that never answers (empty for none).
CommandRunner macLatencyRunner(CommandRunner recorded, std::shared_ptr<const Cancellation> cancel,
                               std::string hungTool = {});

// Waits for the time or the cancellation, whichever comes first; a negative
// time waits for the cancellation alone.
void waitOrCancel(std::chrono::milliseconds time, const Cancellation& cancel);

} // namespace corridex::bench
