#include "report/probe_report.h"

#include "probe/probe_figures.h"
#include "report/scan_report.h"
#include "scanner/display_text.h"

#include <cmath>

namespace corridex {
namespace {

using Json = JsonDocument;

Json optionalNumber(const std::optional<double>& value) {
    return value ? Json(std::round(*value * 100) / 100) : Json(nullptr);
}

Json pathsJson(const ProbeReport& probes) {
    Json paths = Json::array();
    for (const PathResult& path : probes.paths) {
        paths.push_back(
            {{"interface", path.uplink.interface},
             {"kind", pathKindName(path.uplink.kind)},
             {"target", path.target},
             {"attempts", path.attempts.size()},
             {"answered", path.answered},
             {"rttMs",
              {{"min", optionalNumber(path.minMs)},
               {"median", optionalNumber(path.medianMs)},
               {"max", optionalNumber(path.maxMs)}}},
             {"jitterMs", optionalNumber(path.jitterMs)},
             {"lossPercent", optionalNumber(path.lossPercent)},
             {"usable", path.usable},
             {"lastError", path.lastError.empty() ? Json(nullptr) : Json(path.lastError)}});
    }
    return paths;
}

} // namespace

std::string probeText(const ProbeReport& probes) {
    std::string out = "PATH QUALITY\n" + verdictText(probes) + "\n";
    if (probes.uplinksLeftOut > 0) {
        out += std::to_string(probes.uplinksLeftOut) + " more uplinks not probed (at most " +
               std::to_string(maxProbedUplinks) + " are)\n";
    }
    for (const PathResult& path : probes.paths) {
        const PathSummary summary = pathSummary(path);
        out += path.uplink.interface + " (" + pathKindName(path.uplink.kind) + ") to " +
               path.target + ": " + std::to_string(path.answered) + "/" +
               std::to_string(path.attempts.size()) + " answered, " + summary.median + ", " +
               summary.jitter + ", " + summary.loss + ", " + summary.verdict +
               (summary.lastError.empty() ? "" : " (" + summary.lastError + ")") + "\n";
    }
    return out;
}

void addProbe(JsonDocument& document, const ProbeReport& probes) {
    Json usable = Json::array();
    for (const auto& [interface, medianMs] : probes.usable) {
        usable.push_back({{"interface", interface}, {"medianMs", optionalNumber(medianMs)}});
    }
    document["verdict"] = verdictText(probes);
    document["usablePaths"] = std::move(usable);
    document["paths"] = pathsJson(probes);
    if (probes.uplinksLeftOut > 0) {
        document["uplinksLeftOut"] = probes.uplinksLeftOut;
    }
}

std::string probeLineJson(const ProbeReport& probes, const std::string& probedAt) {
    JsonDocument document = {{"probedAt", probedAt}};
    addProbe(document, probes);
    return dumped(document, -1);
}

std::string reportText(const ScanReport& report, const ProbeReport& probes) {
    // Interface names and errors reach a terminal too.
    return withoutControlCharacters(scanText(report) + "\n" + probeText(probes));
}

std::string reportText(const ScanReport& report, const std::optional<ProbeReport>& lastProbe) {
    return lastProbe ? reportText(report, *lastProbe) : reportText(report);
}

std::string reportJson(const ScanReport& report, const ProbeReport& probes, int indent) {
    JsonDocument document = scanDocument(report);
    addProbe(document, probes);
    return dumped(document, indent);
}

} // namespace corridex
