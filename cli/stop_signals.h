// SIGINT, SIGTERM and SIGHUP (the terminal closed) as a stop: while one of these lives, either
// signal sets the cancellation (which ends the running commands' process groups and wakes every
// wait on it) and is remembered; SIGPIPE is ignored, so that a reader that goes away gives a write
// error rather than a silent end.
#pragma once

#include "system/cancellation.h"

#include <csignal>

namespace corridex {

class StopSignals {
  public:
    // The old handlers come back when this goes.
    explicit StopSignals(Cancellation& cancel);
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;
    ~StopSignals();

    // The signal that arrived (SIGINT, SIGTERM or SIGHUP), or 0.
    [[nodiscard]] static int received();

  private:
    struct sigaction oldInt_ {};
    struct sigaction oldTerm_ {};
    struct sigaction oldHup_ {};
    struct sigaction oldPipe_ {};
};

} // namespace corridex
