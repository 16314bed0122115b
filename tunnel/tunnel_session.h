// One local client's connection through the tunnel: its request, the
// relay connection it takes, the relay's answer to the CONNECT sent for it,
// then the bytes both ways, each direction bounded so that a fast side
// waits for a slow one.
#pragma once

#include "system/descriptor.h"
#include "tunnel/byte_queue.h"
#include "tunnel/local/local_request.h"
#include "tunnel/relay/relay_connection.h"

#include <chrono>
#include <memory>
#include <optional>
#include <string>

namespace corridex {

class TunnelSession {
  public:
    enum class Phase { request, connecting, answering, relaying, closing, done };
    using Clock = std::chrono::steady_clock;

    // What a step asks of the tunnel.
    enum class Need { nothing, relay };

    // A client accepted at now: its request and the relay's answer must come
    // within limit. Once the client has ended its side, the relay's answer
    // is read until the relay ends or stays silent for quiet.
    TunnelSession(Descriptor client, Clock::time_point now, std::chrono::milliseconds limit,
                  std::chrono::milliseconds quiet, const LocalLoginCheck* login = nullptr);

    // What the loop's wait said of the client's descriptor and the relay's
    // this turn: a descriptor said readable is read until a read finds it
    // drained (a short read, or nothing), and not again before the next
    // word, so that no read is made that is known to find nothing.
    void noteReady(short clientReady, short relayReady);
    // Goes as far as the sockets allow; relayReady is the relay descriptor's
    // poll events this turn (0 when it was not ready). Bytes moved over the
    // relay are added to up and down.
    Need step(Clock::time_point now, short relayReady, std::uint64_t& up, std::uint64_t& down);

    // The relay connection to use (warm or just started), and the CONNECT
    // request's text (with the login header) to send on it once it is ready.
    void useRelay(std::unique_ptr<RelayConnection> relay, bool warm,
                  const std::string& connectRequest);
    // The relay cannot be reached: the client is told, and the session ends.
    void refuse(TunnelFailure why, const std::string& detail);
    // Ends at once (the tunnel stops, or the uplink went out).
    void end() { phase_ = Phase::done; }
    // Gives back the storage of its queues that hold nothing, once it has
    // stopped carrying: the one that took the relay's answer keeps the
    // room of its last read otherwise (the read that waits finds the answer
    // not yet sent, and no read comes after on an idle connection).
    void releaseIdleStorage() {
        toClient_.releaseIfEmpty();
        toRelay_.releaseIfEmpty();
    }

    // Poll events for the client's socket and the relay's.
    [[nodiscard]] short clientEvents() const;
    [[nodiscard]] short relayEvents() const;
    // Whether TLS holds bytes that a poll would not announce, and the
    // session would read them now.
    [[nodiscard]] bool hasBufferedInput() const;

    [[nodiscard]] Phase phase() const { return phase_; }
    [[nodiscard]] int clientDescriptor() const { return client_.get(); }
    [[nodiscard]] RelayConnection* relay() const { return relay_.get(); }
    [[nodiscard]] const Destination& destination() const { return request_.destination(); }
    [[nodiscard]] Clock::time_point deadline() const { return deadline_; }
    // Whether the deadline holds now: before the relay's answer, and once
    // the client has ended its side.
    [[nodiscard]] bool timed() const;
    // Set when the relay refused or failed: one line for the output.
    [[nodiscard]] const std::optional<std::pair<TunnelFailure, std::string>>& failure() const {
        return failure_;
    }
    // A warm relay connection that turned out closed: worth one more try.
    [[nodiscard]] bool wantsRetry() const { return wantsRetry_; }
    // The uplink its relay connection leaves by, in spread mode.
    std::optional<std::size_t> uplink;
    // When it last moved bytes, or was given its uplink: whether it counts
    // as carrying in the spread rule.
    Clock::time_point carried{};

  private:
    void readRequest();
    void answer();
    void pump(Clock::time_point now, std::uint64_t& up, std::uint64_t& down);
    void flushToClient();
    void dropClientInput();
    bool readClient(ByteQueue& into, std::size_t limit);
    void resetClient();

    Descriptor client_;
    LocalRequest request_;
    std::string received_; // the request's bytes so far
    ByteQueue toRelay_, toClient_;
    ByteQueue connectOut_; // the CONNECT request not yet written
    std::string answerHead_;
    std::unique_ptr<RelayConnection> relay_;
    bool warm_ = false;
    bool wantsRetry_ = false;
    bool clientEnded_ = false; // its FIN, or gone
    bool clientGone_ = false;  // a reset or another error: nothing more reaches it
    bool relayEnded_ = false;
    bool clientReadable_ = true; // not yet found drained since the loop said readable
    bool relayReadable_ = true;  // the same of the relay's socket, below TLS
    bool quietStarted_ = false;  // the client has ended: deadline_ is the relay's quiet limit
    Phase phase_ = Phase::request;
    std::chrono::milliseconds limit_;
    std::chrono::milliseconds quiet_;
    Clock::time_point deadline_;
    std::optional<std::pair<TunnelFailure, std::string>> failure_;
};

// The CONNECT request the relay is sent for a destination.
std::string relayConnectRequest(const Destination& destination,
                                const std::string& proxyAuthorizationHeader);

} // namespace corridex
