// A TCP connect that never blocks: a socket opened for the address, bound to
// an interface when one is named, and a connect begun. Its owner waits for
// the descriptor to be writable in its own loop (or through waitFor) and
// asks for the outcome then, or once the deadline has passed. The path
// probes, the relay's health probes and the relay connections connect so.
#pragma once

#include "system/descriptor.h"

#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <optional>
#include <string>

namespace corridex {

// A connect's outcome (0, or its errno) counts as an answer when it
// connected or the far end refused it: either way the far end answered.
inline bool connectAnswered(int error) {
    return error == 0 || error == ECONNREFUSED;
}

struct ConnectSetup {
    std::string interface {}; // bound to it; empty: wherever the routing table says
    bool mptcp = false;       // an MPTCP socket where the system gives one, else TCP
    // Closed with a reset (SO_LINGER 0): no closing handshake is left to the
    // kernel, whose late packets could leave without the interface binding.
    bool resetOnClose = false;
    bool carriesData = false; // TCP_NODELAY, and SO_NOSIGPIPE where the system has it
    int synRetries = 0;       // TCP_SYNCNT where the system has it; 0: the system's own
};

struct ConnectOutcome {
    int error = 0;      // 0: connected; else its errno, ETIMEDOUT past the deadline
    std::string reason; // the system's words for it; empty when connected
    // False when the socket could not be made, set up or bound: nothing was sent.
    bool began = true;
    double elapsedMs = 0; // from the start to the outcome

    [[nodiscard]] bool answered() const { return connectAnswered(error); }
    // The socket could not be made for want of a descriptor: nothing is
    // known of the far end.
    [[nodiscard]] bool outOfDescriptors() const {
        return !began && (error == EMFILE || error == ENFILE);
    }
};

class TimedConnect {
  public:
    using Clock = std::chrono::steady_clock;

    TimedConnect() = default; // nothing under way
    // Opens, binds and starts; what fails at once is the first outcome.
    TimedConnect(const sockaddr_storage& to, socklen_t length, const ConnectSetup& setup,
                 Clock::time_point now, Clock::time_point deadline);

    // The socket (-1 when it could not be made); kept after the outcome,
    // for the owner to use or close.
    [[nodiscard]] int descriptor() const { return socket_.get(); }
    // Connecting: wait for POLLOUT on the descriptor, until the deadline.
    [[nodiscard]] bool connecting() const { return connecting_; }
    // Connecting, or ended at its start and not yet asked.
    [[nodiscard]] bool pending() const { return connecting_ || atStart_.has_value(); }
    [[nodiscard]] Clock::time_point deadline() const { return deadline_; }
    // MPTCP was asked for and the system gave TCP.
    [[nodiscard]] bool fellBackToTcp() const { return fellBack_; }

    // The outcome, once it has come: revents (the caller's poll of the
    // descriptor) set, past the deadline, or ended at its start. Nothing
    // while it still connects, and after the outcome was given.
    std::optional<ConnectOutcome> check(Clock::time_point now, short revents);
    // The same, polling the descriptor without waiting: for an owner that
    // is not handed its revents.
    std::optional<ConnectOutcome> check(Clock::time_point now);

    // The socket, to keep beyond this object.
    Descriptor release() { return std::move(socket_); }

  private:
    void endAtStart(int error, std::string reason, bool began, Clock::time_point now);

    Descriptor socket_;
    sockaddr_storage to_{}; // for the failure's text
    Clock::time_point started_{};
    Clock::time_point deadline_{};
    bool connecting_ = false;
    bool fellBack_ = false;
    std::optional<ConnectOutcome> atStart_;
};

} // namespace corridex
