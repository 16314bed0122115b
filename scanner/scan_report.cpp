#include "scan_report.h"

#include "unicode_text.h"

#include <nlohmann/json.hpp>

namespace corridex {

std::string reportText(const ScanReport& report) {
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

std::string reportJson(const ScanReport& report) {
    nlohmann::ordered_json cards = nlohmann::ordered_json::array();
    for (const Card& card : report.cards) {
        cards.push_back({{"title", card.title},
                         {"value", card.value},
                         {"detail", card.detail},
                         {"fill", std::string(card.color.name)}});
    }
    const nlohmann::ordered_json document = {{"stamp", report.stamp}, {"cards", std::move(cards)}};
    // Command output is decoded leniently before it gets here, but replace
    // rather than throw should anything ill-formed slip through.
    return document.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

} // namespace corridex
