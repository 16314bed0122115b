// The tunnel: a local proxy (SOCKS 5 and HTTP CONNECT, on loopback alone)
// that carries each connection to a relay, an HTTPS proxy, over TLS. In
// spread mode each relay connection leaves by one uplink, chosen by
// chooseUplink; in MPTCP mode the kernel spreads each one over subflows on
// every uplink. Every socket (the listener, the clients, the relay
// connections, warm or in use, and the health probes) is served by one loop
// on the thread that calls run().
#pragma once

#include "scanner/command_runner.h"
#include "system/cancellation.h"
#include "system/value_or_reason.h"
#include "tunnel/tunnel_listener.h" // isLoopbackHost
#include "tunnel/tunnel_settings.h"
#include "tunnel/tunnel_stats.h"

#include <memory>
#include <vector>

namespace corridex {

class TunnelLoop;

class Tunnel {
  public:
    // Checks the settings, resolves the relay, reads its CA and starts
    // listening; the reason when any of it fails (a listen address that is
    // not loopback is refused). runner runs ip(8) for MPTCP's endpoints.
    static ValueOrReason<std::unique_ptr<Tunnel>> open(TunnelSettings settings,
                                                       CommandRunner runner);
    ~Tunnel();
    Tunnel(const Tunnel&) = delete;
    Tunnel& operator=(const Tunnel&) = delete;

    // Serves until stop is cancelled, then closes the listener, ends every
    // connection and removes the endpoints it added.
    void run(const Cancellation& stop);

    // From any thread: the figures as of the loop's last turn (at least once
    // a second), and the events since the last call.
    [[nodiscard]] TunnelStats stats() const;
    std::vector<TunnelEvent> takeEvents();

    // "127.0.0.1:1080": where it listens (the port the system chose for 0).
    [[nodiscard]] std::string listening() const;

  private:
    explicit Tunnel(std::unique_ptr<TunnelLoop> loop);
    std::unique_ptr<TunnelLoop> loop_;
};

} // namespace corridex
