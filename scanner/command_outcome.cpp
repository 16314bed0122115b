#include "command_outcome.h"

namespace corridex {

const char* endingName(CommandOutcome::Ending ending) {
    switch (ending) {
    case CommandOutcome::Ending::ran:
        return "ran";
    case CommandOutcome::Ending::failedToStart:
        return "failedToStart";
    case CommandOutcome::Ending::timedOut:
        return "timedOut";
    }
    return "ran";
}

} // namespace corridex
