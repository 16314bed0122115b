// A stand-in for the tunnel's relay on loopback, serving as an HTTPS proxy
// does: TLS (the certificate in tests/certificates/ for 127.0.0.1), then one
// CONNECT host:port with Proxy-Authorization, answered as the test asks (and
// the tunnel's OPTIONS check of the relay, answered as squid's relay does).
// As squid does, the client's end of its side (TLS close_notify or TCP's)
// ends the whole tunnel at once: what the destination still sends is lost. The
// test holds it by its handle; the destructor stops it and waits for its
// threads.
#pragma once

#include "tests/support/loopback_server.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct ssl_ctx_st;

namespace corridex::testing {

// The CA that signed the stand-in's certificate, and one that did not.
std::string standInRelayCa();
std::string unrelatedCa();

// How the relay answers a CONNECT. Whatever is asked, a wrong login gets
// loginRequired, as a real relay's would.
enum class RelayAnswer {
    tunnel,            // 200, then the bytes both ways with the loopback destination asked for
    forbidden,         // 403, as an allow list refuses a destination
    loginRequired,     // 407
    destinationFailed, // 502, as when the destination cannot be reached
    closeBeforeAnswer, // reads the CONNECT and closes without a word
    closeFirst,        // the first CONNECT as closeBeforeAnswer, as a warm connection the relay
                       // had closed meanwhile meets it; every later one as tunnel
    slowReader,        // 200, then reads nothing more
    silent,            // reads the CONNECT and never answers
    // 200, then as a destination that reads a request (up to a blank line)
    // and sends standInAnswer(): whole, then TLS close_notify; or half of it,
    // then TCP's end without close_notify, as a relay whose process dies.
    endCleanly,
    abortMidTransfer,
};

// What endCleanly sends after its 200 (abortMidTransfer the first half).
const std::string& standInAnswer();

class StandInRelay {
  public:
    StandInRelay(RelayAnswer answer, const std::string& user, const std::string& password);
    ~StandInRelay();
    StandInRelay(const StandInRelay&) = delete;
    StandInRelay& operator=(const StandInRelay&) = delete;

    [[nodiscard]] bool ok() const { return context_ != nullptr && server_ && server_->ok(); }
    // "127.0.0.1:PORT"
    [[nodiscard]] std::string target() const { return server_->target(); }
    // Each CONNECT request's head as it came, in order.
    [[nodiscard]] std::vector<std::string> requests() const;

  private:
    void serve(Descriptor connection, const Cancellation& stop);

    RelayAnswer answer_;
    std::string expectedLogin_; // the whole Proxy-Authorization line
    ssl_ctx_st* context_ = nullptr;
    mutable std::mutex mutex_; // guards requests_
    std::vector<std::string> requests_;
    std::unique_ptr<LoopbackServer> server_; // last: its threads use the rest
};

} // namespace corridex::testing
