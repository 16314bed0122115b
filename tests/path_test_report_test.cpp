// The test through the relay, as it is told: the advice drawn from the
// figures (a table of cases), the JSON's names and nulls, and the rates.
#include "report/path_test_report.h"
#include "report/rate_text.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <algorithm>

namespace corridex {
namespace {

UplinkFigures uplink(std::string name, std::optional<double> down, std::optional<double> trip,
                     std::optional<bool> mptcp, std::string error = {}) {
    UplinkFigures figures;
    figures.interface = std::move(name);
    figures.downloadBytesPerSecond = down;
    figures.uploadBytesPerSecond = down;
    figures.roundTripMs = trip;
    figures.mptcp = mptcp;
    figures.error = std::move(error);
    return figures;
}

PathTestResult result(std::vector<UplinkFigures> uplinks, std::optional<double> spread,
                      std::optional<ManyFigures> mptcp) {
    PathTestResult made;
    made.spread.connections = static_cast<int>(uplinks.size()) * 4;
    made.spread.downloadBytesPerSecond = spread;
    made.spread.error = spread ? "" : "cannot reach the relay by en0: Network is unreachable";
    made.uplinks = std::move(uplinks);
    made.mptcp = std::move(mptcp);
    return made;
}

ManyFigures one(std::optional<double> rate) {
    return {1, rate, rate ? "" : "the relay refused the CONNECT to the test target: HTTP/1.1 403"};
}

TEST(PathTestReport, TheAdviceSaysWhatEachModeGivesAndWhatHoldsItBack) {
    struct Case {
        const char* what;
        PathTestResult result;
        std::vector<std::string> said;    // sentences that must be there
        std::vector<std::string> notSaid; // beginnings that must not
    } const cases[] = {
        {"two even uplinks, MPTCP through both",
         result({uplink("en0", 2.4e6, 20, true), uplink("en5", 2.3e6, 25, true)}, 4.7e6,
                one(4.6e6)),
         {"One download in spread mode uses one uplink: 2.4 MB/s by en0, the fastest.",
          "8 downloads in spread mode: 4.7 MB/s.", "One download in MPTCP mode: 4.6 MB/s.",
          "For one big download, MPTCP mode gives the most.",
          "For many connections, spread mode adds the uplinks up.",
          std::string("No uplink holds the others back: their downloads are within a factor of "
                      "two of each other."),
          "Every uplink carries MPTCP."},
         {"en5 holds", "en0 holds", "en5 carries no"}},
        {"a slow, far uplink whose path strips MPTCP",
         result({uplink("en0", 2.4e6, 20, true), uplink("en5", 4e5, 150, false)}, 2.5e6,
                one(2.3e6)),
         {std::string("en5 holds the others back: 400 kB/s against en0's 2.4 MB/s; the "
                      "connections spread mode gives it are that slow, and MPTCP waits on it."),
          "en5's round trip to the relay is 150 ms against en0's 20 ms.",
          std::string("en5 carries no MPTCP: its path fell back to TCP (its provider or a "
                      "middlebox strips MPTCP, or the relay does not speak it), so MPTCP mode "
                      "cannot use it."),
          "For one big download, MPTCP mode adds little over en0 alone here.",
          "For many connections, spread mode adds little over en0 alone here."},
         {"Every uplink", "No uplink holds"}},
        {"an MPTCP download without a subflow by one uplink",
         [] {
             PathTestResult made =
                 result({uplink("en0", 2.4e6, 20, true), uplink("en5", 2.3e6, 25, true)}, 4.7e6,
                        one(2.4e6));
             made.mptcpSubflowUplinks = {"en0"};
             return made;
         }(),
         {"The MPTCP download had no subflow by en5: it has no MPTCP endpoint (adding one needs "
          "CAP_NET_ADMIN)."},
         {"The MPTCP download had no subflow by en0"}},
        {"no MPTCP on this system",
         result({uplink("en0", 2.4e6, 20, std::nullopt), uplink("en5", 2.0e6, 30, std::nullopt)},
                4.2e6, std::nullopt),
         {"One download in MPTCP mode: not on this system, which offers applications no MPTCP."},
         {"Every uplink", "en0 carries no", "For one big download"}},
        {"nothing got through",
         result({uplink("en0", std::nullopt, std::nullopt, std::nullopt,
                        "cannot reach the relay by en0")},
                std::nullopt, one(std::nullopt)),
         {"4 downloads in spread mode: none got through (cannot reach the relay by en0: Network "
          "is unreachable).",
          "One download in MPTCP mode: nothing got through (the relay refused the CONNECT to the "
          "test target: HTTP/1.1 403).",
          "en0 carried no test download: cannot reach the relay by en0."},
         {"One download in spread mode", "No uplink holds", "For many"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<std::string> advice = pathTestAdvice(c.result);
        for (const std::string& sentence : c.said) {
            EXPECT_NE(std::find(advice.begin(), advice.end(), sentence), advice.end())
                << sentence << "\n  not in: " << nlohmann::json(advice).dump(1);
        }
        for (const std::string& start : c.notSaid) {
            EXPECT_TRUE(std::none_of(advice.begin(), advice.end(), [&](const std::string& s) {
                return s.starts_with(start);
            })) << start;
        }
    }
}

TEST(PathTestReport, TheJsonNamesEveryFigureAndNullsWhatWasNotMeasured) {
    const PathTestResult measured =
        result({uplink("en0", 2'400'123.4, 20.456, true),
                uplink("en5", std::nullopt, std::nullopt, std::nullopt, "no route")},
               4.7e6, std::nullopt);
    const auto json = nlohmann::json::parse(pathTestJson(measured));
    EXPECT_EQ(json["uplinks"][0], nlohmann::json::parse(R"({"interface":"en0","roundTripMs":20.46,
                  "downloadBytesPerSecond":2400123.0,"uploadBytesPerSecond":2400123.0,
                  "mptcp":true})"));
    EXPECT_EQ(json["uplinks"][1], nlohmann::json::parse(R"({"interface":"en5","roundTripMs":null,
                  "downloadBytesPerSecond":null,"uploadBytesPerSecond":null,"mptcp":null})"));
    EXPECT_EQ(json["spread"],
              nlohmann::json::parse(R"({"connections":8,"downloadBytesPerSecond":4700000.0})"));
    EXPECT_TRUE(json["mptcp"].is_null());
    EXPECT_EQ(json["advice"], nlohmann::json(pathTestAdvice(measured)));
    EXPECT_EQ(pathTestJson(measured).find('\n'), pathTestJson(measured).size() - 1);
}

// The advice's rates read as the menu bar's and the window's do.
TEST(PathTestReport, RatesAreWrittenInTheirUnits) {
    EXPECT_EQ(rateText(2'412'345), "2.4 MB/s");
    EXPECT_EQ(rateText(99'999), "100 kB/s");
    EXPECT_EQ(rateText(830), "830 B/s");
    EXPECT_EQ(rateText(125e6), "125 MB/s");
}

} // namespace
} // namespace corridex
