#include "app/path_state.h"

#include "probe/probe_figures.h"

#include <map>

namespace corridex {
namespace {

bool hasRoute(const NetworkFacts* scan) {
    return scan != nullptr && hasDefaultRoute(*scan);
}

// Whether a is the better of one uplink's results: usable first, then the
// lower median, then any median.
bool better(const PathResult& a, const PathResult& b) {
    if (a.usable != b.usable) {
        return a.usable;
    }
    if (a.medianMs.has_value() != b.medianMs.has_value()) {
        return a.medianMs.has_value();
    }
    return a.medianMs.has_value() && *a.medianMs < *b.medianMs;
}

} // namespace

PathState pathState(const NetworkFacts* scan, const ProbeReport* probe) {
    if (scan == nullptr) {
        return PathState::checking;
    }
    if (!hasRoute(scan)) {
        return PathState::noUsablePath;
    }
    if (probe == nullptr) {
        return PathState::checking;
    }
    switch (probe->usable.size()) {
    case 0:
        return PathState::noUsablePath;
    case 1:
        return PathState::onePath;
    default:
        return PathState::aggregationReady;
    }
}

std::string stateLine(const NetworkFacts* scan, const ProbeReport* probe) {
    if (scan != nullptr && !hasRoute(scan)) {
        return "0 usable paths: no default route";
    }
    if (scan == nullptr || probe == nullptr) {
        return "Checking paths\u2026";
    }
    return verdictText(*probe);
}

std::string tooltipText(const NetworkFacts* scan, const ProbeReport* probe) {
    return "Corridex: " + stateLine(scan, probe);
}

std::vector<UplinkRow> uplinkRows(const ProbeReport& probe) {
    std::vector<const PathResult*> best; // per uplink, in the probe's order
    std::map<std::string, std::size_t> index;
    for (const PathResult& path : probe.paths) {
        const auto [found, added] = index.emplace(path.uplink.interface, best.size());
        if (added) {
            best.push_back(&path);
        } else if (better(path, *best[found->second])) {
            best[found->second] = &path;
        }
    }
    std::vector<UplinkRow> rows;
    rows.reserve(best.size());
    for (const PathResult* path : best) {
        const PathSummary summary = pathSummary(*path);
        rows.push_back({path->uplink.interface,
                        path->uplink.interface + " \u00b7 " + pathKindName(path->uplink.kind) +
                            " \u00b7 " + summary.median + " \u00b7 " + summary.loss + " \u00b7 " +
                            summary.verdict,
                        path->usable});
    }
    return rows;
}

std::string defaultRouteRow(const NetworkFacts* scan) {
    if (scan == nullptr) {
        return "Default route: checking\u2026";
    }
    if (!scan->defaultRouteInterface) {
        // The Mac's route command asks IPv4's; the kernel may have IPv6's.
        return scan->kernelDefaultRoute ? "No IPv4 default route" : "No default route";
    }
    return "Default route: " + *scan->defaultRouteInterface;
}

} // namespace corridex
