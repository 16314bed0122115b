#include "program_options.h"

#include <string_view>

namespace corridex {

const char* const usageText =
    "Usage: corridex [--report | --json | --help | --version]\n"
    "\n"
    "Reports this Mac's network set-up: active interfaces, the default route,\n"
    "Wi-Fi power, tunnels, Ethernet candidates, DNS resolvers, hardware ports.\n"
    "\n"
    "  --report   run one scan and print it as text, then exit\n"
    "  --json     run one scan and print it as one JSON object, then exit\n"
    "  --help     show this text\n"
    "  --version  print the version\n"
    "\n"
    "Without options the program opens its window; on a machine without a\n"
    "display it prints the text report instead.\n";

std::variant<ProgramOptions, OptionError> parseOptions(const std::vector<std::string>& arguments) {
    ProgramOptions options;
    if (arguments.empty() || (!arguments.front().starts_with("--") && arguments.front() != "-h")) {
        return options;
    }
    std::string chosen;
    for (const std::string& argument : arguments) {
        ProgramOptions::Mode mode{};
        if (argument == "--report") {
            mode = ProgramOptions::Mode::report;
        } else if (argument == "--json") {
            mode = ProgramOptions::Mode::json;
        } else if (argument == "--help" || argument == "-h") {
            mode = ProgramOptions::Mode::help;
        } else if (argument == "--version") {
            mode = ProgramOptions::Mode::version;
        } else {
            return OptionError{"unknown option " + argument + " (see corridex --help)"};
        }
        if (!chosen.empty()) {
            std::string message = chosen;
            if (chosen == argument) {
                message += " given twice";
            } else {
                message.append(" and ").append(argument).append(" cannot be combined");
            }
            return OptionError{message};
        }
        chosen = argument;
        options.mode = mode;
    }
    return options;
}

} // namespace corridex
