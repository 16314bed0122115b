// What the menu bar and the window say of the tunnel: its rates over five
// minutes from the cumulative counts, its state (the icon), its line and
// uplink rows (the tooltip and the menu), and when an event is a notice.
#include "app/tunnel_notices.h"
#include "app/tunnel_rates.h"
#include "app/tunnel_state.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corridex {
namespace {

using namespace std::chrono_literals;

const auto start = TunnelRates::Clock::time_point{} + 24h;

UplinkStats uplink(const std::string& name, std::uint64_t down, std::uint64_t up,
                   const std::string& state = "up") {
    UplinkStats stats;
    stats.interface = name;
    stats.state = state;
    stats.bytesDown = down;
    stats.bytesUp = up;
    return stats;
}

TunnelStats figures(std::vector<UplinkStats> uplinks, const std::string& relay = "ready") {
    TunnelStats stats;
    stats.relay = relay;
    for (const UplinkStats& one : uplinks) {
        stats.bytesDown += one.bytesDown;
        stats.bytesUp += one.bytesUp;
    }
    stats.uplinks = std::move(uplinks);
    return stats;
}

TEST(TunnelRates, EachReadingIsAPointOfTheBytesSinceThePreviousOne) {
    TunnelRates rates;
    rates.add(figures({uplink("en0", 1'000'000, 0), uplink("en5", 0, 0)}), start);
    EXPECT_TRUE(rates.empty()) << "one reading is no rate yet";
    rates.add(figures({uplink("en0", 4'000'000, 100'000), uplink("en5", 1'000'000, 0)}),
              start + 2s);
    ASSERT_EQ(rates.uplinks().size(), 2U);
    EXPECT_EQ(rates.uplinks()[0].interface, "en0");
    EXPECT_DOUBLE_EQ(rates.uplinks()[0].down(), 1'500'000);
    EXPECT_DOUBLE_EQ(rates.uplinks()[0].up(), 50'000);
    EXPECT_DOUBLE_EQ(rates.uplinks()[1].down(), 500'000);
    EXPECT_DOUBLE_EQ(rates.totals().down(), 2'000'000);

    // A reading no later than the last is no point; a count that went back
    // (a new tunnel) is a rate of nothing, not of billions.
    rates.add(figures({uplink("en0", 9'000'000, 0)}), start + 2s);
    EXPECT_EQ(rates.totals().points.size(), 1U);
    rates.add(figures({uplink("en0", 10, 0), uplink("en5", 2'000'000, 0)}), start + 3s);
    EXPECT_DOUBLE_EQ(rates.uplinks()[0].down(), 0);
    EXPECT_DOUBLE_EQ(rates.uplinks()[1].down(), 1'000'000);

    // A new uplink starts at nothing; points older than five minutes go,
    // and with them an uplink the figures no longer have.
    rates.add(figures({uplink("en0", 10, 0), uplink("en7", 5'000, 0)}), start + 4s);
    ASSERT_EQ(rates.uplinks().size(), 3U);
    EXPECT_DOUBLE_EQ(rates.uplinks()[2].down(), 0);
    rates.add(figures({uplink("en0", 10, 0), uplink("en7", 5'000, 0)}), start + 3s + 5min + 1s);
    ASSERT_EQ(rates.uplinks().size(), 2U);
    EXPECT_EQ(rates.uplinks()[1].interface, "en7");
    EXPECT_EQ(rates.totals().points.size(), 2U);
    rates.clear();
    EXPECT_TRUE(rates.empty());
    EXPECT_TRUE(rates.uplinks().empty());
}

TEST(TunnelState, RatesReadInDecimalUnitsWithThreeFiguresAtMost) {
    const std::pair<double, const char*> cases[] = {
        {0, "0 B/s"},          {-5, "0 B/s"},           {999, "999 B/s"},
        {1'000, "1.0 kB/s"},   {12'540, "12.5 kB/s"},   {820'000, "820 kB/s"},
        {999'960, "1.0 MB/s"}, {4'600'000, "4.6 MB/s"}, {1.25e9, "1.2 GB/s"},
        {3e12, "3000 GB/s"},
    };
    for (const auto& [rate, text] : cases) {
        EXPECT_EQ(rateText(rate), text) << rate;
    }
    TunnelStats stats = figures({uplink("en0", 1'200'000'000, 40'000'000)});
    stats.connections = 1;
    stats.connectionsServed = 120;
    EXPECT_EQ(tunnelTotalsLine(stats),
              "Carried \u2193 1.2 GB \u2191 40.0 MB \u00b7 1 connection open \u00b7 120 served");
    EXPECT_EQ(byteText(512), "512 B");
}

TEST(TunnelState, TheIconTheLineAndTheRowsFromTheFiguresAndRates) {
    // Two readings a second apart: en0 carried 3.1 MB down and 0.1 MB up,
    // en5 1.5 MB down and 0.1 MB up.
    const TunnelStats before = figures({uplink("en0", 0, 0), uplink("en5", 0, 0)});
    const TunnelStats both =
        figures({uplink("en0", 3'100'000, 100'000), uplink("en5", 1'500'000, 100'000)});
    TunnelRates rates;
    rates.add(before, start);
    rates.add(both, start + 1s);
    const TunnelStats oneOut =
        figures({uplink("en0", 3'100'000, 100'000), uplink("en5", 1'500'000, 100'000, "out")});
    TunnelStats mptcp = figures({uplink("en0", 0, 0), uplink("en5", 0, 0)});
    mptcp.uplinks[0].subflows = 1;
    mptcp.uplinks[1].subflows = 2;
    mptcp.uplinks[1].backup = true;
    // Roles and caps: a backup under its cap, one never used, one at its
    // cap (past it too: the count may pass the cap by what open ones carry).
    TunnelStats roles = figures({uplink("en0", 0, 0), uplink("en5", 0, 0), uplink("en6", 0, 0),
                                 uplink("en7", 0, 0, "out")});
    roles.uplinks[0].capBytes = 20'000'000;
    roles.uplinks[0].usedBytes = 20'000'000;
    roles.uplinks[1].role = UplinkRole::backup;
    roles.uplinks[1].capBytes = 20'000'000;
    roles.uplinks[1].usedBytes = 15'200'000;
    roles.uplinks[2].role = UplinkRole::backup;
    roles.uplinks[2].capBytes = 2'000'000'000;
    roles.uplinks[2].usedBytes = 2'100'000'000;
    roles.uplinks[3].role = UplinkRole::never;
    const std::string backupUnderItsCap = "en5 \u00b7 \u2193 0 B/s \u2191 0 B/s \u00b7 0 % \u00b7 "
                                          "backup \u00b7 cap 15.2 MB of 20.0 MB";
    TunnelStats mptcpBackup = figures({uplink("en5", 0, 0)});
    mptcpBackup.uplinks[0].subflows = 1;
    mptcpBackup.uplinks[0].backup = true;
    mptcpBackup.uplinks[0].role = UplinkRole::backup;
    const TunnelStats unreachable = figures({uplink("en0", 0, 0)}, "unreachable");
    const TunnelStats unknown = figures({uplink("en0", 0, 0)}, "unknown");
    const TunnelRates none;

    struct Case {
        const char* name;
        bool running;
        TunnelState state;
        const TunnelStats* stats;
        const TunnelRates* rates;
        std::vector<std::string> tooltip; // the line, then the rows
    };
    const Case cases[] = {
        {"off", false, TunnelState::off, &both, &rates, {}},
        {"starting: no figures yet",
         true,
         TunnelState::relayNotReady,
         nullptr,
         &none,
         {"Tunnel: starting\u2026"}},
        {"the relay not checked yet",
         true,
         TunnelState::relayNotReady,
         &unknown,
         &none,
         {"Tunnel: relay not checked yet"}},
        {"the relay not ready, and why in a word",
         true,
         TunnelState::relayNotReady,
         &unreachable,
         &none,
         {"Tunnel: relay unreachable"}},
        {"carrying over both",
         true,
         TunnelState::carrying,
         &both,
         &rates,
         {"Tunnel: 2 uplinks \u00b7 \u2193 4.6 MB/s \u2191 200 kB/s",
          "en0 \u00b7 \u2193 3.1 MB/s \u2191 100 kB/s \u00b7 67 %",
          "en5 \u00b7 \u2193 1.5 MB/s \u2191 100 kB/s \u00b7 33 %"}},
        {"one out",
         true,
         TunnelState::carrying,
         &oneOut,
         &rates,
         {"Tunnel: 1 of 2 uplinks \u00b7 \u2193 4.6 MB/s \u2191 200 kB/s",
          "en0 \u00b7 \u2193 3.1 MB/s \u2191 100 kB/s \u00b7 67 %", "en5 \u00b7 out"}},
        {"ready, nothing carried yet: no share to divide",
         true,
         TunnelState::carrying,
         &before,
         &none,
         {"Tunnel: 2 uplinks \u00b7 \u2193 0 B/s \u2191 0 B/s",
          "en0 \u00b7 \u2193 0 B/s \u2191 0 B/s \u00b7 0 %",
          "en5 \u00b7 \u2193 0 B/s \u2191 0 B/s \u00b7 0 %"}},
        {"MPTCP: subflows, the backup said",
         true,
         TunnelState::carrying,
         &mptcp,
         &none,
         {"Tunnel: 2 uplinks \u00b7 \u2193 0 B/s \u2191 0 B/s", "en0 \u00b7 1 subflow",
          "en5 \u00b7 2 subflows \u00b7 backup"}},
        {"roles other than primary and the caps' use said",
         true,
         TunnelState::carrying,
         &roles,
         &none,
         {"Tunnel: 3 of 4 uplinks \u00b7 \u2193 0 B/s \u2191 0 B/s",
          "en0 \u00b7 \u2193 0 B/s \u2191 0 B/s \u00b7 0 % \u00b7 at its cap", backupUnderItsCap,
          "en6 \u00b7 \u2193 0 B/s \u2191 0 B/s \u00b7 0 % \u00b7 backup \u00b7 at its cap",
          "en7 \u00b7 out \u00b7 never"}},
        {"MPTCP: a backup's role and its endpoint said once",
         true,
         TunnelState::carrying,
         &mptcpBackup,
         &none,
         {"Tunnel: 1 uplink \u00b7 \u2193 0 B/s \u2191 0 B/s",
          "en5 \u00b7 1 subflow \u00b7 backup"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(tunnelState(c.running, c.stats), c.state);
        EXPECT_EQ(tunnelTooltipLines(c.running, c.stats, *c.rates), c.tooltip);
        if (!c.running) {
            EXPECT_EQ(tunnelLine(c.running, c.stats, *c.rates), "Tunnel: off");
        }
    }
    // A row is its parts: a figure added later is one more.
    TunnelUplinkRow row = tunnelUplinkRows(both, rates)[0];
    EXPECT_EQ(row.interface, "en0");
    EXPECT_FALSE(row.out);
    row.parts.emplace_back("cap 5 GB");
    EXPECT_EQ(row.text(), "en0 \u00b7 \u2193 3.1 MB/s \u2191 100 kB/s \u00b7 67 % \u00b7 cap 5 GB");
}

TEST(TunnelNotices, TheRelayNotReadyAndAnUplinkOutAndBackAtMostOncePerPathInAMinute) {
    const TunnelEvent out{TunnelEventKind::uplinkOut, "en5", "no answer from the relay by en5"};
    const TunnelEvent back{TunnelEventKind::uplinkBack, "en5", "the relay answers by en5 again"};
    const TunnelEvent out0{TunnelEventKind::uplinkOut, "en0", "no answer from the relay by en0"};
    const TunnelEvent refused{TunnelEventKind::relayState, "",
                              "login refused: the relay refuses the login (407)"};
    const TunnelEvent unreachable{TunnelEventKind::relayState, "", "unreachable: timed out"};
    const TunnelEvent ready{TunnelEventKind::relayState, "", "ready: TLS verified"};
    const TunnelEvent listening{TunnelEventKind::listening, "", "127.0.0.1:1080"};
    struct Step {
        std::chrono::seconds at;
        const TunnelEvent* event;
        const char* title; // the notice, or null for none
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"out and back, each told once",
         {{0s, &out, "en5 is out of the tunnel"}, {5s, &back, "en5 is back in the tunnel"}}},
        {"a flap inside the minute is told once each way",
         {{0s, &out, "en5 is out of the tunnel"},
          {5s, &back, "en5 is back in the tunnel"},
          {10s, &out, nullptr},
          {15s, &back, nullptr},
          {61s, &out, "en5 is out of the tunnel"}}},
        {"each path has its own minute",
         {{0s, &out, "en5 is out of the tunnel"}, {1s, &out0, "en0 is out of the tunnel"}}},
        {"the relay not ready, whatever the reason, once a minute",
         {{0s, &refused, "The relay is not ready"},
          {30s, &unreachable, nullptr},
          {90s, &unreachable, "The relay is not ready"}}},
        {"the relay ready, and other events, are no notice",
         {{0s, &ready, nullptr}, {1s, &listening, nullptr}}},
    };
    const auto zero = TunnelNotices::Clock::time_point{} + 24h;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TunnelNotices notices;
        for (const Step& step : c.steps) {
            SCOPED_TRACE(step.at.count());
            const auto notice = notices.observe(*step.event, zero + step.at);
            ASSERT_EQ(notice.has_value(), step.title != nullptr);
            if (notice) {
                EXPECT_EQ(notice->title, step.title);
                EXPECT_EQ(notice->body, step.event->detail) << "the body says why";
            }
        }
    }
}

} // namespace
} // namespace corridex
