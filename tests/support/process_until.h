// Runs the event loop until a condition holds, for at most a limit: how the
// tests of the status and its services wait for signals from other threads.
#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <functional>

namespace corridex::testing {

inline bool processUntil(const std::function<bool()>& done, int limitMs = 20'000) {
    const QDeadlineTimer deadline(limitMs);
    while (!done()) {
        if (deadline.hasExpired()) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

} // namespace corridex::testing
