#include "report/scan_report.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace corridex {
namespace {

const ScanReport sample{
    "Scan: 3:04:05 PM",
    {{"VPN / tunnel", "utun3", "needs a \"tunnel\"\tendpoint", Emphasis::highlighted},
     {"Hardware ports", "detected", "Hardware Port: Wi-Fi\nDevice: en0", Emphasis::ordinary}},
    {}};

TEST(ReportText, ShowsTheStampThenEachCardUpperCased) {
    EXPECT_EQ(reportText(sample), "Scan: 3:04:05 PM\n"
                                  "\n"
                                  "VPN / TUNNEL\nutun3\nneeds a \"tunnel\"\tendpoint\n"
                                  "\n"
                                  "HARDWARE PORTS\ndetected\nHardware Port: Wi-Fi\nDevice: en0\n");
}

TEST(ReportJson, KeepsTitlesAndNamesTheFill) {
    const nlohmann::json parsed = nlohmann::json::parse(reportJson(sample));
    const nlohmann::json expected = {{"stamp", "Scan: 3:04:05 PM"},
                                     {"cards",
                                      {{{"title", "VPN / tunnel"},
                                        {"value", "utun3"},
                                        {"detail", "needs a \"tunnel\"\tendpoint"},
                                        {"fill", "hotPanel"}},
                                       {{"title", "Hardware ports"},
                                        {"value", "detected"},
                                        {"detail", "Hardware Port: Wi-Fi\nDevice: en0"},
                                        {"fill", "panel"}}}}};
    EXPECT_EQ(parsed["stamp"], expected["stamp"]);
    EXPECT_EQ(parsed["cards"], expected["cards"]);
    // Keys stay in the documented order for people reading the output.
    EXPECT_LT(reportJson(sample).find("\"stamp\""), reportJson(sample).find("\"cards\""));
}

TEST(ReportJson, NeverEmitsInvalidJson) {
    ScanReport broken = sample;
    broken.cards[0].detail = "bad \xFF byte";
    const nlohmann::json parsed = nlohmann::json::parse(reportJson(broken));
    EXPECT_EQ(parsed["cards"][0]["detail"], "bad \uFFFD byte");
}

} // namespace
} // namespace corridex
