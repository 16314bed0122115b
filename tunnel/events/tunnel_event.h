// What happened in a running tunnel, one event at a time. The kinds are a
// contract: their names are the JSON lines' "event" (scripts match them),
// listed in docs/tunnel.schema.json, and come from the one table in
// tunnel_event.cpp.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace corridex {

enum class TunnelEventKind : std::uint8_t {
    listening,
    stopped,
    uplinkOut,
    uplinkBack,
    // An uplink's role other than primary, said at the start.
    uplinkRole,
    // The relay's state, said at the start and whenever it changes.
    relayState,
    connectionLimit,
    // Short of descriptors: the limit cut, the listener resting, a relay
    // connection that could not be opened.
    descriptorLimit,
    fellBackToTcp,
    // A client's connection the relay could not carry (TunnelFailure).
    badRequest,
    loginRefused,
    destinationRefused,
    destinationFailed,
    relayUnreachable,
    relayUntrusted,
    timedOut,
    // MPTCP's endpoints.
    endpointAdded,
    endpointsAsConfigured,
    endpointUnchanged,
    endpointBackup,
    endpointInUse,
    endpointRemoved,
    endpointNotRemoved,
    // Data caps: 75 % of an uplink's cap carried, all of it (it takes no
    // new connections), a new period, the count not kept across restarts.
    capNear,
    capReached,
    capRenewed,
    capNotKept,
};

// "uplink out", "relay unreachable" …: the event's name in every output.
const char* tunnelEventName(TunnelEventKind kind);

// Every kind, in the enumeration's order.
std::span<const TunnelEventKind> tunnelEventKinds();

struct TunnelEvent {
    TunnelEventKind kind = TunnelEventKind::listening;
    std::string interface; // when it concerns one
    std::string detail;
};

} // namespace corridex
