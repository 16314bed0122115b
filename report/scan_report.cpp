#include "report/scan_report.h"

#include "scanner/display_text.h"
#include "scanner/unicode_text.h"

namespace corridex {
namespace {

using Json = JsonDocument;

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

} // namespace

std::string scanText(const ScanReport& report) {
    std::string out = report.stamp;
    out.push_back('\n');
    for (const Card& card : report.cards) {
        for (const std::string& line :
             {std::string(), text::upperCased(card.title), card.value, card.detail}) {
            out.append(line).push_back('\n');
        }
    }
    return out;
}

std::string reportText(const ScanReport& report) {
    // Tool output goes to a terminal here: none of its control bytes may.
    return withoutControlCharacters(scanText(report));
}

JsonDocument scanDocument(const ScanReport& report) {
    Json cards = Json::array();
    for (const Card& card : report.cards) {
        cards.push_back({{"title", card.title},
                         {"value", card.value},
                         {"detail", card.detail},
                         {"fill", fillName(card.emphasis)}});
    }
    return {{"stamp", report.stamp},
            {"cards", std::move(cards)},
            {"facts", factsJson(report.facts, report.commands)},
            {"collector", factSystemName(report.facts.system)}};
}

std::string reportJson(const ScanReport& report, int indent) {
    return dumped(scanDocument(report), indent);
}

} // namespace corridex
