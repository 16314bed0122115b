// What a glance at the menu bar says of the tunnel: its state (off, on and
// carrying, on but the relay not ready), its line with the uplinks and the
// rates, and one row per uplink with its rate and share. Pure functions of
// the service's figures and rates, the same for the menu bar and the window.
#pragma once

#include "app/tunnel_rates.h"
#include "report/rate_text.h"
#include "tunnel/tunnel_stats.h"

#include <cstdint>
#include <string>
#include <vector>

namespace corridex {

enum class TunnelState {
    off,
    carrying,      // on, the relay ready
    relayNotReady, // on, the relay unknown yet, untrusted, refusing the login or unreachable
};

// stats: the last figures while the tunnel runs, null when it does not (or
// before its first figures, which count as the relay not known yet).
TunnelState tunnelState(bool running, const TunnelStats* stats);

// "Carried ↓ 1.2 GB ↑ 40.0 MB · 3 connections open · 120 served": the
// totals since the start.
std::string tunnelTotalsLine(const TunnelStats& stats);

// "Tunnel: 2 uplinks · ↓ 4.6 MB/s ↑ 0.2 MB/s"; "Tunnel: 1 of 2 uplinks · …"
// while some are out; "Tunnel: relay unreachable" (the relay's state) when
// it is not ready; "Tunnel: starting…" before the first figures; "Tunnel:
// off".
std::string tunnelLine(bool running, const TunnelStats* stats, const TunnelRates& rates);

// One row per uplink, in the figures' order: its parts joined by " · ", so
// that a figure added later (a cap, a role) is one more part.
// "en0 · ↓ 3.1 MB/s ↑ 0.1 MB/s · 67 %", "en5 · out", "en0 · 2 subflows"
// (MPTCP mode, whose uplinks have subflows rather than bytes of their own);
// then its role when not primary and its cap's use: "en5 · out · backup ·
// cap 15.2 MB of 20.0 MB", "… · at its cap".
struct TunnelUplinkRow {
    std::string interface;
    std::vector<std::string> parts;
    bool out = false;
    [[nodiscard]] std::string text() const;
};
std::vector<TunnelUplinkRow> tunnelUplinkRows(const TunnelStats& stats, const TunnelRates& rates);

// The tooltip's lines of the tunnel: its line, then the uplinks' rows while
// it runs; nothing when it is off.
std::vector<std::string> tunnelTooltipLines(bool running, const TunnelStats* stats,
                                            const TunnelRates& rates);

} // namespace corridex
