// When a change of the paths is worth a notice: two agreeing observations,
// one notice per uplink per quiet period, none at start, one for the last
// path going, and the route moving; what a probe is seen as.
#include "app/path_notices.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace corridex {
namespace {

using namespace std::chrono_literals;

struct Step {
    std::chrono::seconds at;
    PathObservation seen;
    std::vector<std::string> titles; // the notices this step brings
};

PathObservation both{{"en0", "en5"}, {"en0", "en5"}, "en0"};
PathObservation en5Lost{{"en0", "en5"}, {"en0"}, "en0"};
PathObservation allLost{{"en0", "en5"}, {}, "en0"};

TEST(PathNotices, CountChangesTwoProbesAgreeOnAndNoMoreThanOnePerQuietPeriod) {
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"none at start, whatever the first probe finds", {{0s, allLost, {}}, {60s, allLost, {}}}},
        {"one bad probe is no change", {{0s, both, {}}, {60s, en5Lost, {}}, {120s, both, {}}}},
        {"lost, then usable again",
         {{0s, both, {}},
          {60s, en5Lost, {}},
          {120s, en5Lost, {"en5 is not usable"}},
          {180s, en5Lost, {}},
          {480s, both, {}},
          {540s, both, {"en5 is usable again"}}}},
        {"a flap inside the quiet period is not told again",
         {{0s, both, {}},
          {60s, en5Lost, {}},
          {120s, en5Lost, {"en5 is not usable"}},
          {180s, both, {}},
          {240s, both, {}},
          {300s, en5Lost, {}},
          {360s, en5Lost, {}},
          {420s, both, {}},
          {480s, both, {"en5 is usable again"}}}},
        {"the last usable path going is one notice",
         {{0s, en5Lost, {}}, {60s, allLost, {}}, {120s, allLost, {"No usable path"}}}},
        {"both going at once is one notice too",
         {{0s, both, {}}, {60s, allLost, {}}, {120s, allLost, {"No usable path"}}}},
        {"no route: nothing probed, nothing usable",
         {{0s, both, {}}, {60s, {}, {}}, {120s, {}, {"No usable path"}}}},
        {"the default route moves",
         {{0s, both, {}},
          {60s, {{"en0", "en5"}, {"en0", "en5"}, "en5"}, {}},
          {120s, {{"en0", "en5"}, {"en0", "en5"}, "en5"}, {"Default route moved to en5"}}}},
        {"a new uplink is told once it proves usable",
         {{0s, both, {}},
          {60s, {{"en0", "en5", "en7"}, {"en0", "en5", "en7"}, "en0"}, {}},
          {120s, {{"en0", "en5", "en7"}, {"en0", "en5", "en7"}, "en0"}, {"en7 is usable"}}}},
        {"an uplink gone from the scan is not usable",
         {{0s, both, {}},
          {60s, {{"en0"}, {"en0"}, "en0"}, {}},
          {120s, {{"en0"}, {"en0"}, "en0"}, {"en5 is not usable"}}}},
    };
    const auto start = PathNotices::Clock::time_point{} + 24h;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PathNotices notices;
        for (const Step& step : c.steps) {
            SCOPED_TRACE(step.at.count());
            std::vector<std::string> titles;
            for (const PathNotice& notice :
                 notices.observe(step.seen, "the line", start + step.at)) {
                titles.push_back(notice.title);
                EXPECT_EQ(notice.body, "the line");
            }
            EXPECT_EQ(titles, step.titles);
        }
    }
}

TEST(PathNotices, SeveralAtOnceAreOneNotice) {
    const PathNotice one = combinedNotice({{"en5 is not usable", "1 usable path: en0 24 ms"}});
    EXPECT_EQ(one.title, "en5 is not usable");
    EXPECT_EQ(one.body, "1 usable path: en0 24 ms");
    const PathNotice two =
        combinedNotice({{"en5 is not usable", "x"}, {"Default route moved to en7", "x"}});
    EXPECT_EQ(two.title, "Paths changed");
    EXPECT_EQ(two.body, "en5 is not usable\nDefault route moved to en7");
}

TEST(PathNotices, AProbeIsSeenAsEachUplinkOnceItsUsableOnesAndTheScansRoute) {
    // Two targets per uplink: en0 usable to one of them, en5 to none.
    ProbeReport probe;
    for (const char* target : {"192.0.2.10:443", "198.51.100.7:443"}) {
        probe.paths.push_back(summarize({"en0", PathKind::wifi}, target, {{24}, {24}}, ""));
    }
    for (const char* target : {"192.0.2.10:443", "198.51.100.7:443"}) {
        probe.paths.push_back(
            summarize({"en5", PathKind::ethernet}, target, {{}, {}}, "timed out"));
    }
    probe.usable = {{"en0", 24}};
    NetworkFacts routed;
    routed.defaultRouteInterface = "en5";
    struct Case {
        const NetworkFacts* scan = nullptr;
        std::optional<std::string> route;
    };
    for (const Case& c : {Case{&routed, "en5"}, Case{nullptr, std::nullopt}}) {
        const PathObservation seen = observationOf(probe, c.scan);
        EXPECT_EQ(seen.probed, (std::vector<std::string>{"en0", "en5"}));
        EXPECT_EQ(seen.usable, std::vector<std::string>{"en0"});
        EXPECT_EQ(seen.defaultRoute, c.route);
    }
}

} // namespace
} // namespace corridex
