#include "tunnel/tunnel.h"

#include "tunnel/descriptor_budget.h"
#include "tunnel/tunnel_addresses.h"
#include "tunnel/tunnel_listener.h"
#include "tunnel/tunnel_loop.h"

#include <algorithm>

namespace corridex {

const char* tunnelModeName(TunnelMode mode) {
    return mode == TunnelMode::mptcp ? "mptcp" : "spread";
}

Tunnel::Tunnel(std::unique_ptr<TunnelLoop> loop) : loop_(std::move(loop)) {}

Tunnel::~Tunnel() = default;

ValueOrReason<std::unique_ptr<Tunnel>> Tunnel::open(TunnelSettings settings, CommandRunner runner) {
#if !defined(__linux__)
    if (settings.mode == TunnelMode::mptcp) {
        return Reason{"--mode mptcp is Linux's: this system offers applications no MPTCP "
                      "sockets; --mode spread gives each connection its own uplink"};
    }
#endif
    if (settings.uplinks.empty()) {
        return Reason{"no uplink to carry the tunnel: the scan found none"};
    }
    // A name the kernel does not know would only be found out by its first
    // probe, as an uplink "out": refused here, with the name.
    if (auto unknown = unknownUplink(settings.uplinks)) {
        return *unknown;
    }
    for (const UplinkCap& cap : settings.caps) {
        if (settings.mode == TunnelMode::mptcp) {
            return Reason{"--cap counts the bytes each uplink carries, which spread mode alone "
                          "knows: in MPTCP mode the kernel splits each connection's bytes over "
                          "its subflows"};
        }
        if (std::find(settings.uplinks.begin(), settings.uplinks.end(), cap.interface) ==
            settings.uplinks.end()) {
            return Reason{"--cap " + cap.interface + ": not one of the tunnel's uplinks"};
        }
    }
    // Two descriptors a connection: as many as the system lets this process
    // have (the loop fits the connection limit to them).
    raiseDescriptorLimit();
    auto listener = listenOn(settings.listen);
    if (auto* reason = std::get_if<Reason>(&listener)) {
        return *reason;
    }
    auto relay = relayEndOf(settings.relay, settings.relayCaFile);
    if (auto* reason = std::get_if<Reason>(&relay)) {
        return *reason;
    }
    auto& end = std::get<RelayEnd>(relay);
    return std::unique_ptr<Tunnel>(new Tunnel(std::make_unique<TunnelLoop>(
        std::move(settings), std::move(runner), std::move(std::get<Descriptor>(listener)),
        end.address, std::move(end.tls))));
}

void Tunnel::run(const Cancellation& stop) {
    loop_->run(stop);
}

TunnelStats Tunnel::stats() const {
    return loop_->outbox().stats();
}

std::vector<TunnelEvent> Tunnel::takeEvents() {
    return loop_->outbox().takeEvents();
}

std::string Tunnel::listening() const {
    return loop_->listening();
}

} // namespace corridex
