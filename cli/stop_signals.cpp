#include "cli/stop_signals.h"

#include <atomic>

namespace corridex {
namespace {

// What the handler may touch: a cancellation (an atomic flag and a pipe
// write) and the number of the signal.
std::atomic<Cancellation*> signalledCancellation{nullptr};
std::atomic<int> receivedSignal{0};

extern "C" void onStopSignal(int signal) {
    receivedSignal = signal;
    if (Cancellation* cancel = signalledCancellation.load()) {
        cancel->cancel();
    }
}

} // namespace

StopSignals::StopSignals(Cancellation& cancel) {
    receivedSignal = 0;
    signalledCancellation = &cancel;
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, &oldInt_);
    ::sigaction(SIGTERM, &action, &oldTerm_);
    ::sigaction(SIGHUP, &action, &oldHup_);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGPIPE, &ignore, &oldPipe_);
}

StopSignals::~StopSignals() {
    ::sigaction(SIGINT, &oldInt_, nullptr);
    ::sigaction(SIGTERM, &oldTerm_, nullptr);
    ::sigaction(SIGHUP, &oldHup_, nullptr);
    ::sigaction(SIGPIPE, &oldPipe_, nullptr);
    signalledCancellation = nullptr;
}

int StopSignals::received() {
    return receivedSignal.load();
}

} // namespace corridex
