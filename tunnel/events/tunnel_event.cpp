#include "tunnel/events/tunnel_event.h"

#include <array>
#include <cstddef>
#include <utility>

namespace corridex {
namespace {

using enum TunnelEventKind;

// The one table of names, in the enumeration's order.
constexpr std::array<std::pair<TunnelEventKind, const char*>, 27> table{{
    {listening, "listening"},
    {stopped, "stopped"},
    {uplinkOut, "uplink out"},
    {uplinkBack, "uplink back"},
    {uplinkRole, "uplink role"},
    {relayState, "relay state"},
    {connectionLimit, "connection limit"},
    {descriptorLimit, "descriptor limit"},
    {fellBackToTcp, "fell back to TCP"},
    {badRequest, "bad request"},
    {loginRefused, "login refused"},
    {destinationRefused, "destination refused"},
    {destinationFailed, "destination failed"},
    {relayUnreachable, "relay unreachable"},
    {relayUntrusted, "relay untrusted"},
    {timedOut, "timed out"},
    {endpointAdded, "endpoint added"},
    {endpointsAsConfigured, "endpoints as configured"},
    {endpointUnchanged, "endpoint unchanged"},
    {endpointBackup, "endpoint backup"},
    {endpointInUse, "endpoint in use"},
    {endpointRemoved, "endpoint removed"},
    {endpointNotRemoved, "endpoint not removed"},
    {capNear, "cap near"},
    {capReached, "cap reached"},
    {capRenewed, "cap renewed"},
    {capNotKept, "cap not kept"},
}};

constexpr bool inOrder() {
    for (std::size_t i = 0; i < table.size(); ++i) {
        if (static_cast<std::size_t>(table[i].first) != i) {
            return false;
        }
    }
    return table.back().first == capNotKept;
}
static_assert(inOrder(), "one row per kind, in the enumeration's order");

constexpr std::array<TunnelEventKind, table.size()> kinds = [] {
    std::array<TunnelEventKind, table.size()> all{};
    for (std::size_t i = 0; i < table.size(); ++i) {
        all[i] = table[i].first;
    }
    return all;
}();

} // namespace

const char* tunnelEventName(TunnelEventKind kind) {
    return table[static_cast<std::size_t>(kind)].second;
}

std::span<const TunnelEventKind> tunnelEventKinds() {
    return kinds;
}

} // namespace corridex
