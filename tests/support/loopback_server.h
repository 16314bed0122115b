// A TCP server on 127.0.0.1 for the tests: a thread of its own accepts, each
// connection is served on a thread of its own, and the destructor stops
// them all and waits for them. The test holds it by its handle alone.
#pragma once

#include "system/cancellation.h"
#include "system/descriptor.h"

#include <sys/socket.h>

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace corridex::testing {

// For send(): a peer gone is an error to handle, never a signal.
#if defined(MSG_NOSIGNAL)
inline constexpr int sendFlags = MSG_NOSIGNAL;
#else
inline constexpr int sendFlags = 0; // the Mac's: a LoopbackServer ignores SIGPIPE
#endif

// Waits until fd is ready for events (or has hung up), for at most timeoutMs
// (-1: no limit). False once stop is set or the time is up.
bool waitReady(int fd, short events, const Cancellation& stop, int timeoutMs = -1);

class LoopbackServer {
  public:
    // Serves one accepted connection (non-blocking) until it ends or stop is
    // set.
    using Serve = std::function<void(Descriptor connection, const Cancellation& stop)>;

    explicit LoopbackServer(Serve serve);
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    [[nodiscard]] bool ok() const { return port_ != 0; }
    [[nodiscard]] std::uint16_t port() const { return port_; }
    // "127.0.0.1:PORT"
    [[nodiscard]] std::string target() const { return "127.0.0.1:" + std::to_string(port_); }

  private:
    void acceptLoop();

    Serve serve_;
    Descriptor listener_;
    std::uint16_t port_ = 0;
    Cancellation stop_;
    std::mutex mutex_; // guards connections_
    std::vector<std::thread> connections_;
    std::thread acceptor_; // last: started once the rest is set
};

// A destination that sends back what it reads, and ends its side when the
// client has ended its own. It reads no more while its answer waits, so a
// client that never reads holds it back.
class LoopbackEcho {
  public:
    LoopbackEcho();
    [[nodiscard]] bool ok() const { return server_.ok(); }
    [[nodiscard]] std::uint16_t port() const { return server_.port(); }

  private:
    LoopbackServer server_;
};

// A client connected to 127.0.0.1:port, each of its reads and writes
// bounded to limitSeconds; an empty descriptor when refused.
Descriptor connectToLoopback(std::uint16_t port, long limitSeconds);

} // namespace corridex::testing
