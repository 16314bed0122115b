// Which uplink a new connection takes: the roles (primary, backup, never)
// and the spread over the candidates, as one table; the figures the spread
// weighs over a window; where a role starts.
#include "tunnel/uplinks/uplink_choice.h"
#include "tunnel/uplinks/uplink_measures.h"
#include "tunnel/uplinks/uplink_role.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace corridex {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

UplinkLoad up(std::optional<double> trip, int connections = 0,
              std::optional<double> carries = std::nullopt, UplinkRole role = UplinkRole::primary) {
    return {.takesConnections = true,
            .roundTripMs = trip,
            .connections = connections,
            .carriesBytesPerSecond = carries,
            .role = role};
}

UplinkLoad out(std::optional<double> trip, UplinkRole role = UplinkRole::primary) {
    UplinkLoad load = up(trip, 0, std::nullopt, role);
    load.takesConnections = false;
    return load;
}

constexpr auto backup = UplinkRole::backup;
constexpr auto never = UplinkRole::never;
constexpr double mbit20 = 20e6 / 8; // bytes a second

// Each connection given in turn, as the loop gives them (the chosen one's
// count goes up before the next choice); how many each uplink got.
std::vector<int> split(std::vector<UplinkLoad> uplinks, int connections) {
    std::vector<int> given(uplinks.size());
    for (int i = 0; i < connections; ++i) {
        const auto chosen = chooseUplink(uplinks);
        if (!chosen) {
            break;
        }
        ++uplinks[*chosen].connections;
        ++given[*chosen];
    }
    return given;
}

TEST(UplinkChoice, RolesFirstThenWhatEachCanCarryShared) {
    struct Case {
        const char* what;
        std::vector<UplinkLoad> uplinks;
        std::optional<std::size_t> chosen;
    } const cases[] = {
        // Nothing measured but the round trip: the least (connections + 1) x
        // round trip.
        {"none", {}, std::nullopt},
        {"every one out", {out(20.0), out(20.0)}, std::nullopt},
        {"equal: the first listed", {up(20.0), up(20.0)}, 0},
        {"equal: the less loaded", {up(20.0, 3), up(20.0, 2)}, 1},
        {"a third of the round trip takes three times the load", {up(20.0, 5), up(60.0, 1)}, 0},
        {"... and not more", {up(20.0, 6), up(60.0, 1)}, 1},
        {"the out one is skipped however light", {out(1.0), up(90.0, 40)}, 1},
        {"not yet measured counts as the slowest", {up(std::nullopt), up(30.0)}, 0},
        {"... so it waits its turn", {up(std::nullopt, 1), up(30.0)}, 1},
        {"sub-millisecond trips count as 1 ms", {up(0.2, 1), up(0.3)}, 1},
        // What each carried in a second.
        {"the one that carries more, both empty", {up(1.0, 0, mbit20 / 3), up(1.0, 0, mbit20)}, 1},
        {"a measured one beside one not yet: taken as the best measured",
         {up(1.0, 1, mbit20), up(1.0, 0)},
         1},
        {"... whose round trip counts then", {up(1.0, 1, mbit20), up(4.0, 0)}, 0},
        // The roles.
        {"a backup is not used while a primary takes connections",
         {up(50.0, 20), up(1.0, 0, mbit20, backup)},
         0},
        {"... before the primary's first probe too",
         {up(std::nullopt, 3), up(1.0, 0, {}, backup)},
         0},
        {"the backup once no primary is up", {out(20.0), up(20.0, 0, {}, backup)}, 1},
        {"never, even alone", {out(20.0), up(1.0, 0, {}, never)}, std::nullopt},
        {"never beside a backup: the backup", {up(1.0, 0, {}, never), up(20.0, 5, {}, backup)}, 1},
        {"a backup that is out too: none", {out(20.0), out(20.0, backup)}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(chooseUplink(c.uplinks), c.chosen);
    }
}

TEST(UplinkChoice, EightConnectionsSplitAsTheLinksCarry) {
    struct Case {
        const char* what;
        std::vector<UplinkLoad> uplinks;
        std::vector<int> split;
    } const cases[] = {
        {"two equal links, nothing measured", {up(1.0), up(1.0)}, {4, 4}},
        {"two equal links measured a little apart",
         {up(1.0, 0, mbit20), up(1.0, 0, 0.96 * mbit20)},
         {4, 4}},
        {"a link carrying a third as much: a quarter, as it carries a quarter of the bytes",
         {up(1.0, 0, mbit20), up(1.0, 0, mbit20 / 3)},
         {6, 2}},
        {"one seen carrying little (a light load) is still tried, and so learns more",
         {up(1.0, 0, mbit20), up(1.0, 0, mbit20 / 50)},
         {7, 1}},
        {"a third of the round trip, nothing carried yet", {up(20.0), up(60.0)}, {6, 2}},
        {"the backup carries none while the primary is up",
         {up(1.0), up(1.0, 0, {}, backup)},
         {8, 0}},
        {"two backups share once the primary is out",
         {out(1.0), up(1.0, 0, {}, backup), up(1.0, 0, {}, backup)},
         {0, 4, 4}},
        {"a link set to never carries none", {up(1.0, 0, {}, never), up(1.0)}, {0, 8}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(split(c.uplinks, 8), c.split);
    }
}

// Figures measured under load in the lab (bench/tunnel_bench.py's
// spread-rounds, the rule before this one, 2 x 20 Mbit/s): round 3 put all
// eight on up0, whose probes then went from under 1 ms to 118.9 ms behind
// its queue, while idle up1's fell to 0.4 ms; by the last probe alone
// round 4 put all eight on up1, and so on, each round one link's worth.
TEST(UplinkChoice, AQueuesRoundTripDoesNotPileTheNextRoundOntoTheOtherLink) {
    const std::vector<double> up0Probes{0.8, 0.6, 0.8, 0.9, 0.5, 118.9};
    const std::vector<double> up1Probes{96.8, 85.4, 53.9, 38.5, 0.7, 0.4};
    const double carried = 19.1e6 / 8; // each link's round alone, in bytes a second
    LowestRoundTrip up0(60s);
    LowestRoundTrip up1(60s);
    Clock::time_point at{};
    for (std::size_t i = 0; i < up0Probes.size(); ++i, at += 5s) {
        up0.add(up0Probes[i], at);
        up1.add(up1Probes[i], at);
    }
    EXPECT_EQ(split({up(up0Probes.back()), up(up1Probes.back())}, 8), (std::vector<int>{0, 8}))
        << "the last probe alone, as before";
    EXPECT_EQ(split({up(up0.lowest(at), 0, carried), up(up1.lowest(at), 0, carried)}, 8),
              (std::vector<int>{4, 4}));
}

TEST(UplinkChoice, WhoTakesNewConnectionsByRoleAndHealth) {
    const std::vector<UplinkLoad> bothUp{up(1.0), up(1.0, 0, {}, backup), up(1.0, 0, {}, never)};
    EXPECT_TRUE(takesNewConnections(bothUp, 0));
    EXPECT_FALSE(takesNewConnections(bothUp, 1)) << "a primary is up";
    EXPECT_FALSE(takesNewConnections(bothUp, 2));
    const std::vector<UplinkLoad> primaryOut{out(1.0), up(1.0, 0, {}, backup),
                                             up(1.0, 0, {}, never)};
    EXPECT_FALSE(takesNewConnections(primaryOut, 0));
    EXPECT_TRUE(takesNewConnections(primaryOut, 1));
    EXPECT_FALSE(takesNewConnections(primaryOut, 2));
}

TEST(UplinkMeasures, TheLowestRoundTripOfTheWindow) {
    const Clock::time_point start{};
    LowestRoundTrip trips(60s);
    EXPECT_EQ(trips.lowest(start), std::nullopt);
    const struct {
        std::chrono::seconds at;
        double ms;
        double lowest;
    } steps[] = {
        {0s, 20.0, 20.0},   {5s, 95.0, 20.0},  {10s, 12.0, 12.0},
        {15s, 80.0, 12.0},  {65s, 40.0, 12.0}, // the 12 of 10 s still in the window
        {71s, 50.0, 40.0},                     // gone: the lowest since
        {200s, 60.0, 60.0},                    // every other one gone
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.at.count());
        trips.add(step.ms, start + step.at);
        EXPECT_EQ(trips.lowest(start + step.at), step.lowest);
    }
    EXPECT_EQ(trips.lowest(start + 1000s), 60.0) << "a quiet path keeps its last figure";
}

TEST(UplinkMeasures, TheMostCarriedInASecondOverTheWindow) {
    const Clock::time_point start{};
    CarriedRate carried(30s);
    std::uint64_t bytes = 0;
    // Read four times a second, as the loop does.
    const auto run = [&](std::chrono::seconds from, std::chrono::seconds to, double perSecond) {
        for (auto at = start + from; at < start + to; at += 250ms) {
            carried.count(bytes, at);
            bytes += static_cast<std::uint64_t>(perSecond / 4);
        }
    };
    run(0s, 5s, 10'000); // light: says nothing
    EXPECT_EQ(carried.peakBytesPerSecond(start + 5s), std::nullopt);
    run(5s, 10s, mbit20);
    EXPECT_NEAR(*carried.peakBytesPerSecond(start + 10s), mbit20, mbit20 * 0.01);
    run(10s, 20s, mbit20 / 2);
    EXPECT_NEAR(*carried.peakBytesPerSecond(start + 20s), mbit20, mbit20 * 0.01);
    run(20s, 45s, mbit20 / 2);
    EXPECT_NEAR(*carried.peakBytesPerSecond(start + 45s), mbit20 / 2, mbit20 * 0.01)
        << "the peak past the window is forgotten";
}

TEST(UplinkRoles, NamesTethersAndWhereEachStarts) {
    EXPECT_EQ(uplinkRoleNamed("backup"), UplinkRole::backup);
    EXPECT_EQ(uplinkRoleNamed("never"), UplinkRole::never);
    EXPECT_EQ(uplinkRoleNamed("primary"), UplinkRole::primary);
    EXPECT_EQ(uplinkRoleNamed("Backup"), std::nullopt);
    EXPECT_EQ(uplinkRoleNamed(""), std::nullopt);
    const struct {
        const char* port;
        const char* driver;
        bool tether;
    } links[] = {
        {"iPhone USB", "", true}, {"iPhone USB 2", "", true}, {"USB 10/100/1000 LAN", "", false},
        {"Wi-Fi", "", false},     {"", "rndis_host", true},   {"", "cdc_ether", true},
        {"", "ipheth", true},     {"", "r8152", false},       {"", "e1000e", false},
        {"", "", false},
    };
    for (const auto& link : links) {
        SCOPED_TRACE(std::string(link.port) + "/" + link.driver);
        EXPECT_EQ(isPhoneTether(link.port, link.driver), link.tether);
    }
    EXPECT_EQ(startingRole(std::nullopt, false), UplinkRole::primary);
    EXPECT_EQ(startingRole(std::nullopt, true), UplinkRole::backup);
    EXPECT_EQ(startingRole(UplinkRole::primary, true), UplinkRole::primary) << "chosen otherwise";
    EXPECT_EQ(startingRole(UplinkRole::never, false), UplinkRole::never);

    NetworkFacts facts;
    facts.hardwarePorts = {
        {"Wi-Fi", "en0"}, {"iPhone USB", "en8"}, {"Thunderbolt Bridge", "bridge0"}};
    EXPECT_EQ(phoneTethersOf(facts), std::vector<std::string>{"en8"});
    EXPECT_EQ(linkDriverOf("lo"), "") << "a virtual link has no device";
    EXPECT_EQ(linkDriverOf("../../etc"), "");
}

} // namespace
} // namespace corridex
