#include "scan_report.h"

#include "display_text.h"
#include "unicode_text.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>

namespace corridex {
namespace {

using Json = nlohmann::ordered_json;

Json commandsJson(const std::vector<CommandRecord>& commands) {
    Json list = Json::array();
    for (const CommandRecord& command : commands) {
        const CommandOutcome& outcome = command.outcome;
        Json entry = {{"path", command.path},
                      {"arguments", command.arguments},
                      {"outcome", endingName(outcome.ending)}};
        if (outcome.ending == CommandOutcome::Ending::ran) {
            if (outcome.exitStatus) {
                entry["exitStatus"] = *outcome.exitStatus;
            }
            if (outcome.signal) {
                entry["signal"] = *outcome.signal;
            }
        } else {
            entry["reason"] = outcome.reason;
        }
        if (outcome.outputCapped) {
            entry["outputCapped"] = true;
        }
        entry["durationMs"] = outcome.duration.count();
        list.push_back(std::move(entry));
    }
    return list;
}

Json factsJson(const NetworkFacts& facts, const std::vector<CommandRecord>& commands) {
    Json ports = Json::array();
    for (const HardwarePort& port : facts.hardwarePorts) {
        ports.push_back({{"port", port.port}, {"device", port.device}});
    }
    const auto optionalText = [](const std::optional<std::string>& value) {
        return value ? Json(*value) : Json(nullptr);
    };
    return {
        {"activeInterfaces", facts.activeInterfaces},
        {"defaultRouteInterface", optionalText(facts.defaultRouteInterface)},
        {"wifi",
         {{"device", optionalText(facts.wifi.device)}, {"power", wifiPowerName(facts.wifi.power)}}},
        {"tunnels", facts.tunnels},
        {"ethernetCandidates", facts.ethernetCandidates},
        {"resolverCount", facts.resolverCount},
        {"hardwarePorts", std::move(ports)},
        {"commands", commandsJson(commands)}};
}

Json optionalNumber(const std::optional<double>& value) {
    return value ? Json(std::round(*value * 100) / 100) : Json(nullptr);
}

Json pathsJson(const ProbeReport& probes) {
    Json paths = Json::array();
    for (const PathResult& path : probes.paths) {
        paths.push_back(
            {{"interface", path.uplink.interface},
             {"kind", path.uplink.kind},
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

std::string number(const std::optional<double>& value, const char* unit) {
    if (!value) {
        return "-";
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.1f%s", *value, unit);
    return text;
}

std::string pathsText(const ProbeReport& probes) {
    std::string out = "\nPATH QUALITY\n" + verdictText(probes) + "\n";
    for (const PathResult& path : probes.paths) {
        out += path.uplink.interface + " (" + path.uplink.kind + ") to " + path.target + ": " +
               std::to_string(path.answered) + "/" + std::to_string(path.attempts.size()) +
               " answered, median " + number(path.medianMs, " ms") + ", jitter " +
               number(path.jitterMs, " ms") + ", loss " + number(path.lossPercent, " %") +
               (path.usable ? ", usable" : ", not usable") +
               (path.lastError.empty() ? "" : " (" + path.lastError + ")") + "\n";
    }
    return out;
}

} // namespace

std::string reportText(const ScanReport& report) {
    std::string out = report.stamp;
    out.push_back('\n');
    for (const Card& card : report.cards) {
        for (const std::string& line :
             {std::string(), text::upperCased(card.title), card.value, card.detail}) {
            out.append(line).push_back('\n');
        }
    }
    if (report.probes) {
        out += pathsText(*report.probes);
    }
    // Tool output goes to a terminal here: none of its control bytes may.
    return withoutControlCharacters(out);
}

std::string reportJson(const ScanReport& report, int indent) {
    Json cards = Json::array();
    for (const Card& card : report.cards) {
        cards.push_back({{"title", card.title},
                         {"value", card.value},
                         {"detail", card.detail},
                         {"fill", fillName(card.emphasis)}});
    }
    Json document = {{"stamp", report.stamp},
                     {"cards", std::move(cards)},
                     {"facts", factsJson(report.facts, report.commands)}};
    if (report.probes) {
        Json usable = Json::array();
        for (const auto& [interface, medianMs] : report.probes->usable) {
            usable.push_back({{"interface", interface}, {"medianMs", optionalNumber(medianMs)}});
        }
        document["verdict"] = verdictText(*report.probes);
        document["usablePaths"] = std::move(usable);
        document["paths"] = pathsJson(*report.probes);
    }
    // Command output is decoded leniently before it gets here, but replace
    // rather than throw should anything ill-formed slip through.
    return document.dump(indent, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

} // namespace corridex
