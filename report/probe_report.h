// The terminal forms of a probe, after the scan whose uplinks it measured.
#pragma once

#include "probe/path_probe.h"
#include "report/json_document.h"
#include "scanner/scan_pipeline.h"

#include <optional>
#include <string>

namespace corridex {

// "PATH QUALITY", the verdict, then a line per path.
std::string probeText(const ProbeReport& probes);

// "verdict", "usablePaths" and "paths", added to a report's document.
void addProbe(JsonDocument& document, const ProbeReport& probes);

// A probe on its own, for a stream of scans and probes: "probedAt" (UTC,
// "2026-12-24T10:42:05Z") with the keys addProbe adds, on one line.
std::string probeLineJson(const ProbeReport& probes, const std::string& probedAt);

// The scan's report followed by the probe's, as text and as JSON.
std::string reportText(const ScanReport& report, const ProbeReport& probes);
// The scan's report with the last probe, when there is one (what "Copy
// report" copies).
std::string reportText(const ScanReport& report, const std::optional<ProbeReport>& lastProbe);
std::string reportJson(const ScanReport& report, const ProbeReport& probes, int indent = 2);

} // namespace corridex
