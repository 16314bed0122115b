// How one command ended, beside what it printed; or how reading a source
// that is not a command (a file, a kernel dump) ended.
#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace corridex {

struct CommandOutcome {
    enum class Ending {
        ran,           // started and ended by itself (or was cut at the output cap)
        failedToStart, // never ran: not an absolute path, not executable, no resources
        timedOut,      // killed at the time limit, or because the scan was cancelled
        outOfMemory,   // killed because its output could not be held
        unreadable,    // a source read in place of a command could not be read
    };

    Ending ending = Ending::ran;
    std::optional<int> exitStatus; // when it ran and exited
    std::optional<int> signal;     // when it ran and a signal ended it
    std::string reason;            // the system's reason, when it did not run to its end
    std::chrono::milliseconds duration{0};
    bool outputCapped = false; // reading stopped at the output cap

    static CommandOutcome exited(int status) {
        CommandOutcome outcome;
        outcome.exitStatus = status;
        return outcome;
    }
    static CommandOutcome notRun(Ending ending, std::string reason) {
        CommandOutcome outcome;
        outcome.ending = ending;
        outcome.reason = std::move(reason);
        return outcome;
    }

    friend bool operator==(const CommandOutcome&, const CommandOutcome&) = default;
};

// "ran", "failedToStart", "timedOut", "outOfMemory" or "unreadable", as the
// JSON report names them.
const char* endingName(CommandOutcome::Ending ending);

} // namespace corridex
