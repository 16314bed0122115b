// The whole scan, fed five command outputs cut from one input at NUL bytes,
// through an injected runner; the report must keep its fixed shape.
#include "fuzz_checks.h"
#include "report/scan_report.h"
#include "scanner/macos/macos_collector.h"
#include "scanner/scan_pipeline.h"

#include <nlohmann/json.hpp>

#include <array>
#include <atomic>
#include <chrono>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace corridex;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    std::array<std::string, 5> outputs;
    std::size_t from = 0;
    for (std::size_t i = 0; i < outputs.size() && from <= input.size(); ++i) {
        const std::size_t cut = i + 1 < outputs.size() ? input.find('\0', from) : input.npos;
        const std::string_view piece =
            input.substr(from, cut == input.npos ? input.npos : cut - from);
        outputs[i] = text::decodeUtf8Lossy(piece);
        from = cut == input.npos ? input.size() + 1 : cut + 1;
    }
    // Each command gets its own output, whichever order the scan's threads
    // call them in.
    std::atomic<std::size_t> calls{0};
    const CommandRunner runner = [&](const std::string& path,
                                     const std::vector<std::string>& arguments) {
        ++calls;
        const std::string first = arguments.empty() ? std::string() : arguments.front();
        if (first == "-listallhardwareports") {
            return CommandOutput(outputs[0]);
        }
        if (first == "-getairportpower") {
            return CommandOutput(outputs[1]);
        }
        if (path == "/sbin/route") {
            return CommandOutput(outputs[2]);
        }
        if (path == "/usr/sbin/scutil") {
            return CommandOutput(outputs[3]);
        }
        return CommandOutput(outputs[4]);
    };
    const ScanReport report =
        runScan(runner, [] { return std::chrono::system_clock::time_point{}; }, {"en_US", "UTC"});

    fuzz::require(calls == 5, "the scan runs five commands");
    fuzz::require(report.stamp.starts_with("Scan: "), "the stamp starts with \"Scan: \"");
    constexpr std::array<std::string_view, 7> titles = {
        "Mac network state", "Wi-Fi adapter",  "VPN / tunnel", "Ethernet / tether candidates",
        "DNS resolvers",     "Hardware ports", "Build path"};
    fuzz::require(report.cards.size() == titles.size(), "the scan yields seven cards");
    for (std::size_t i = 0; i < titles.size(); ++i) {
        const Card& card = report.cards[i];
        fuzz::require(card.title == titles[i], "the cards keep their fixed order and titles");
        fuzz::require(text::isValidUtf8(card.value) && text::isValidUtf8(card.detail),
                      "card texts are valid UTF-8");
        fuzz::require(!card.value.empty(), "every card has a value");
    }
    fuzz::require((report.cards[2].emphasis == Emphasis::highlighted) ==
                      (report.cards[2].value != "no active tunnel detected"),
                  "the tunnel card is highlighted exactly when it names a tunnel");
    fuzz::require(!nlohmann::json::parse(reportJson(report)).is_discarded(),
                  "the JSON report parses");
    fuzz::require(presentCards(report.facts) == report.cards,
                  "the cards are a function of the facts");
    return 0;
}
