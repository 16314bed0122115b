#include "tests/support/recorded_probe.h"

namespace corridex::testing {

ProbeReport recordedProbe(const std::vector<Uplink>& uplinks, const Cancellation& /*cancel*/,
                          ProbeProgress& /*progress*/) {
    const std::vector<std::vector<std::optional<double>>> trips = {
        {23.8, 24.6, 22.9, 25.4, 24.1, 23.5, 26.0, 24.4, 23.9, 24.8},
        {31.2, std::nullopt, 30.4, 33.9, 29.8, std::nullopt, 31.7, 30.9, std::nullopt, 32.3},
        {58.4, 61.2, 57.9, 63.5, 59.1, 60.4, 58.8, 66.2, 59.6, 60.0},
    };
    ProbeReport report;
    for (std::size_t i = 0; i < uplinks.size() && i < trips.size(); ++i) {
        std::vector<ProbeAttempt> attempts;
        for (const auto& trip : trips[i]) {
            attempts.push_back({trip});
        }
        report.paths.push_back(
            summarize(uplinks[i], "192.0.2.10:443", std::move(attempts), "Connection timed out"));
        if (report.paths.back().usable) {
            report.usable.emplace_back(uplinks[i].interface, *report.paths.back().medianMs);
        }
    }
    return report;
}

} // namespace corridex::testing
