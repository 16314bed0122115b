#include "headless_report.h"

#include "scan_pipeline.h"
#include "scan_report.h"

#include <cstdio>
#include <string>
#include <string_view>

namespace corridex {
namespace {

constexpr std::string_view usage =
    "Usage: corridex [--report | --json | --help]\n"
    "\n"
    "Reports this Mac's network set-up: active interfaces, the default route,\n"
    "Wi-Fi power, tunnels, Ethernet candidates, DNS resolvers, hardware ports.\n"
    "\n"
    "  --report  run one scan and print it as text, then exit\n"
    "  --json    run one scan and print it as one JSON object, then exit\n"
    "  --help    show this text\n"
    "\n"
    "Without options the program opens its window; on a machine without a\n"
    "display it prints the text report instead.\n";

void print(std::FILE* stream, std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stream);
    std::fflush(stream);
}

} // namespace

std::optional<int> runHeadless(int argc, char** argv) {
    if (argc < 2) {
        return std::nullopt;
    }
    const std::string_view option = argv[1];
    // Single-dash options ("-platform offscreen", "-style fusion") are the
    // toolkit's and go to the window.
    if (!option.starts_with("--") && option != "-h") {
        return std::nullopt;
    }
    if (argc > 2) {
        print(stderr, "corridex: expected at most one option\n\n");
        print(stderr, usage);
        return 2;
    }
    if (option == "--help" || option == "-h") {
        print(stdout, usage);
        return 0;
    }
    if (option == "--report") {
        print(stdout, reportText(runScan()));
        return 0;
    }
    if (option == "--json") {
        print(stdout, reportJson(runScan()));
        return 0;
    }
    print(stderr, "corridex: unknown option " + std::string(option) + "\n\n");
    print(stderr, usage);
    return 2;
}

} // namespace corridex
