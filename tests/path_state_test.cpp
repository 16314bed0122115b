// What the menu bar says of the paths: the state, its line, the tooltip,
// the uplink rows and the route row, from the last scan and probe.
#include "app/path_state.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace corridex {
namespace {

NetworkFacts routedBy(std::optional<std::string> interface) {
    NetworkFacts facts;
    facts.defaultRouteInterface = std::move(interface);
    return facts;
}

// A probe whose named uplinks answered at their median and the rest lost.
ProbeReport probeOf(const std::vector<std::pair<std::string, double>>& usable,
                    const std::vector<std::string>& lost = {}) {
    ProbeReport report;
    for (const auto& [name, median] : usable) {
        report.paths.push_back(
            summarize({name, PathKind::ethernet}, "192.0.2.10:443", {{median}, {median}}, ""));
        report.usable.emplace_back(name, median);
    }
    for (const std::string& name : lost) {
        report.paths.push_back(
            summarize({name, PathKind::wifi}, "192.0.2.10:443", {{}, {}}, "timed out"));
    }
    return report;
}

TEST(PathState, FromTheLastScanAndProbe) {
    const NetworkFacts routed = routedBy("en0");
    const NetworkFacts routeless = routedBy(std::nullopt);
    NetworkFacts ipv6Only = routeless; // the Mac's kernel has IPv6's default route
    ipv6Only.kernelDefaultRoute = true;
    const ProbeReport none = probeOf({}, {"en0"});
    const ProbeReport one = probeOf({{"en0", 24}}, {"en5"});
    const ProbeReport two = probeOf({{"en0", 24}, {"en5", 31.4}});
    struct Case {
        const char* name;
        const NetworkFacts* scan;
        const ProbeReport* probe;
        PathState state;
        std::string line;
    };
    const Case cases[] = {
        {"first scan running", nullptr, nullptr, PathState::checking, "Checking paths\u2026"},
        {"scanned, not probed", &routed, nullptr, PathState::checking, "Checking paths\u2026"},
        {"no route, not probed", &routeless, nullptr, PathState::noUsablePath,
         "0 usable paths: no default route"},
        {"route gone since a good probe", &routeless, &two, PathState::noUsablePath,
         "0 usable paths: no default route"},
        {"IPv6 only, not probed", &ipv6Only, nullptr, PathState::checking, "Checking paths\u2026"},
        {"IPv6 only, probed", &ipv6Only, &one, PathState::onePath, "1 usable path: en0 24 ms"},
        {"nothing answered", &routed, &none, PathState::noUsablePath, "0 usable paths"},
        {"one usable", &routed, &one, PathState::onePath, "1 usable path: en0 24 ms"},
        {"two usable", &routed, &two, PathState::aggregationReady,
         "2 usable paths: en0 24 ms, en5 31 ms"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(pathState(c.scan, c.probe), c.state);
        EXPECT_EQ(stateLine(c.scan, c.probe), c.line);
        EXPECT_EQ(tooltipText(c.scan, c.probe), "Corridex: " + c.line);
    }
}

TEST(PathState, OneRowPerUplinkFromItsBestTarget) {
    ProbeReport report;
    const Uplink wifi{"en0", PathKind::wifi};
    const Uplink tether{"en5", PathKind::ethernet};
    // en0 lost everything to the first target and answered the second.
    report.paths.push_back(summarize(wifi, "192.0.2.10:443", {{}, {}, {}}, "timed out"));
    report.paths.push_back(summarize(wifi, "192.0.2.11:443", {{24.25}, {24.25}, {}}, "timed out"));
    report.paths.push_back(summarize(tether, "192.0.2.10:443", {{}, {}, {}}, "timed out"));
    report.paths.push_back(summarize(tether, "192.0.2.11:443", {{}, {}, {}}, "timed out"));
    const std::vector<UplinkRow> rows = uplinkRows(report);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].text,
              "en0 \u00b7 Wi-Fi \u00b7 median 24.2 ms \u00b7 loss 33.3 % \u00b7 not usable");
    EXPECT_EQ(rows[1].text, "en5 \u00b7 Ethernet / tether \u00b7 median - \u00b7 loss 100.0 % "
                            "\u00b7 not usable");
    EXPECT_FALSE(rows[1].usable);
    const std::vector<UplinkRow> good = uplinkRows(probeOf({{"en7", 8}}));
    ASSERT_EQ(good.size(), 1u);
    EXPECT_TRUE(good[0].usable);
    EXPECT_TRUE(good[0].text.ends_with("\u00b7 usable"));
}

TEST(PathState, TheDefaultRouteRow) {
    const NetworkFacts routed = routedBy("en5");
    const NetworkFacts routeless = routedBy(std::nullopt);
    EXPECT_EQ(defaultRouteRow(nullptr), "Default route: checking\u2026");
    EXPECT_EQ(defaultRouteRow(&routed), "Default route: en5");
    EXPECT_EQ(defaultRouteRow(&routeless), "No default route");
    NetworkFacts ipv6Only = routeless;
    ipv6Only.kernelDefaultRoute = true;
    EXPECT_EQ(defaultRouteRow(&ipv6Only), "No IPv4 default route");
}

} // namespace
} // namespace corridex
