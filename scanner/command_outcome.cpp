#include "scanner/command_outcome.h"

namespace corridex {

const char* endingName(CommandOutcome::Ending ending) {
    switch (ending) {
    case CommandOutcome::Ending::ran:
        return "ran";
    case CommandOutcome::Ending::failedToStart:
        return "failedToStart";
    case CommandOutcome::Ending::timedOut:
        return "timedOut";
    case CommandOutcome::Ending::outOfMemory:
        return "outOfMemory";
    case CommandOutcome::Ending::unreadable:
        return "unreadable";
    }
    return "ran";
}

} // namespace corridex
