#include "cli/command_line.h"

#include "cli/option_table.h"
#include "cli/report_writer.h"
#include "cli/whole_number.h"

#include <algorithm>

namespace corridex {
namespace {

// The mode the arguments ask for, and the argument that chose it as it was
// spelled ("-h"; empty for the window).
struct ChosenMode {
    RunMode mode = RunMode::window;
    std::string_view by;
    bool withTunnel = false; // --menu-bar --tunnel: the menu bar, its tunnel on
};

// --tunnel anywhere is the tunnel (its --json is its own), or beside
// --menu-bar the menu bar with it; else the first option that chooses a
// mode, a scan made a watch or probed by --watch and --probe wherever they
// stand.
ChosenMode chosenMode(const std::vector<std::string>& arguments) {
    std::optional<ChosenMode> chosen;
    std::optional<std::string_view> tunnel;
    bool menuBar = false;
    bool watch = false;
    bool probe = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        const OptionRow* row = optionNamed(argument);
        if (row == nullptr) {
            i += toolkitOption(argument).value_or(false) ? 1 : 0;
            continue;
        }
        i += row->value.empty() ? 0 : 1;
        if (row->option == Option::tunnel) {
            tunnel = tunnel.value_or(argument);
        }
        menuBar = menuBar || row->option == Option::menuBar;
        watch = watch || row->option == Option::watch;
        probe = probe || row->option == Option::probe;
        if (row->chooses && !chosen) {
            chosen = ChosenMode{*row->chooses, argument};
        }
    }
    if (tunnel && menuBar) {
        return {RunMode::menuBar, "--menu-bar", true};
    }
    if (tunnel) {
        return {RunMode::tunnel, *tunnel};
    }
    if (!chosen || chosen->mode != RunMode::scan) {
        return chosen.value_or(ChosenMode{});
    }
    if (watch) {
        chosen->mode = probe ? RunMode::probedWatch : RunMode::watch;
    } else if (probe) {
        chosen->mode = RunMode::probedScan;
    }
    return *chosen;
}

// An option with its value, as given.
struct Given {
    Option option;
    std::string value;
};

Reason refusedByTheTunnel(const std::string& argument) {
    return Reason{argument + " cannot be combined with --tunnel (see corridex --help)"};
}

// An option the mode does not take: what it needs, or (a flag beside the
// option that chose the mode) that the two cannot be combined.
Reason refusedByTheMode(const OptionRow& row, const std::string& argument,
                        const ChosenMode& chosen) {
    if (!row.elsewhere.empty() && (!row.value.empty() || chosen.by.empty())) {
        return Reason{argument + " needs " + std::string(row.elsewhere)};
    }
    return Reason{argument + " and " + std::string(chosen.by) + " cannot be combined"};
}

// Every argument an option the mode takes, each at most once unless it
// repeats, with its value; the toolkit's own are left to the window.
ValueOrReason<std::vector<Given>> givenOptions(const std::vector<std::string>& arguments,
                                               const ChosenMode& chosen) {
    const bool tunnel = chosen.mode == RunMode::tunnel;
    std::vector<Given> given;
    std::vector<std::string_view> seen;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == "--relay-password" || argument.starts_with("--relay-password=")) {
            return Reason{"the relay password is not taken on the command line, where other "
                          "users can read it: set CORRIDEX_RELAY_PASSWORD or give "
                          "--relay-password-file FILE"};
        }
        const OptionRow* row = optionNamed(argument);
        if (row == nullptr) {
            const std::optional<bool> takesValue = toolkitOption(argument);
            if (!takesValue || tunnel) {
                return tunnel ? refusedByTheTunnel(argument)
                              : Reason{"unknown option " + argument + " (see corridex --help)"};
            }
            if (*takesValue && ++i >= arguments.size()) {
                return Reason{argument + " needs a value"};
            }
            if (chosen.mode != RunMode::window && chosen.mode != RunMode::menuBar) {
                return Reason{argument + " is the window's and cannot be combined with " +
                              std::string(chosen.by)};
            }
            continue;
        }
        if (tunnel && !takes(row->modes, RunMode::tunnel)) {
            return refusedByTheTunnel(argument);
        }
        if (!row->repeatable && std::find(seen.begin(), seen.end(), argument) != seen.end()) {
            return Reason{argument + " given twice"};
        }
        seen.emplace_back(argument);
        if (chosen.withTunnel && row->option == Option::tunnel) {
            continue; // the menu bar's tunnel
        }
        if (!chosen.withTunnel && chosen.mode == RunMode::menuBar && row->elsewhere == "--tunnel") {
            return Reason{argument + " needs --tunnel"};
        }
        if (!tunnel && row->chooses && argument != chosen.by) {
            return Reason{std::string(chosen.by) + " and " + argument + " cannot be combined"};
        }
        if (!takes(row->modes, chosen.mode)) {
            return refusedByTheMode(*row, argument, chosen);
        }
        if (row->value.empty()) {
            given.push_back({row->option, {}});
        } else if (++i < arguments.size()) {
            given.push_back({row->option, arguments[i]});
        } else {
            return Reason{argument + " needs " + std::string(row->value)};
        }
    }
    return given;
}

std::vector<std::string> valuesOf(const std::vector<Given>& given, Option option) {
    std::vector<std::string> values;
    for (const Given& one : given) {
        if (one.option == option) {
            values.push_back(one.value);
        }
    }
    return values;
}

// The value of an option given at most once.
std::optional<std::string> valueOf(const std::vector<Given>& given, Option option) {
    const auto found = std::find_if(given.begin(), given.end(),
                                    [&](const Given& one) { return one.option == option; });
    return found == given.end() ? std::nullopt : std::optional<std::string>(found->value);
}

// The one choice of the collector.
ValueOrReason<std::shared_ptr<const FactCollector>> chosenCollector(const std::vector<Given>& given,
                                                                    const char* collectorVariable) {
    const std::optional<std::string> name = valueOf(given, Option::collector);
    if (!name) {
        return defaultCollector(collectorVariable);
    }
    if (auto named = collectorNamed(*name)) {
        return named;
    }
    return Reason{"unknown collector " + *name + " (macos or linux)"};
}

// --probe-interval's; where the mode does not take it, the default.
ValueOrReason<std::chrono::seconds> probeInterval(const std::vector<Given>& given) {
    const std::optional<std::string> value = valueOf(given, Option::probeInterval);
    if (!value) {
        return std::chrono::seconds(60);
    }
    const auto seconds = wholeNumber(*value, minProbeIntervalSeconds, maxProbeIntervalSeconds);
    if (!seconds) {
        return Reason{"--probe-interval takes whole seconds from " +
                      std::to_string(minProbeIntervalSeconds) + " to " +
                      std::to_string(maxProbeIntervalSeconds) + ", not " + *value};
    }
    return std::chrono::seconds(*seconds);
}

// The one check of the probe targets: every one must parse, resolve and lie
// beyond this host before anything is sent.
ValueOrReason<std::vector<ProbeTarget>> checkedTargets(const std::vector<Given>& given) {
    auto chosen = usableProbeTargets(valuesOf(given, Option::probeTarget));
    if (const auto* refused = std::get_if<Reason>(&chosen)) {
        return Reason{"cannot probe " + refused->message};
    }
    return chosen;
}

ValueOrReason<ModeRequest> tunnelRequest(const std::vector<Given>& given);

ValueOrReason<ModeRequest> windowRequest(const ChosenMode& chosen,
                                         const std::vector<Given>& given) {
    const RunMode mode = chosen.mode;
    const auto interval = probeInterval(given);
    if (const auto* reason = std::get_if<Reason>(&interval)) {
        return *reason;
    }
    WindowRequest request{mode == RunMode::menuBar, valuesOf(given, Option::probeTarget),
                          std::get<std::chrono::seconds>(interval), std::nullopt};
    if (request.menuBar) {
        if (const auto checked = checkedTargets(given); std::holds_alternative<Reason>(checked)) {
            return std::get<Reason>(checked);
        }
    }
    if (chosen.withTunnel) {
        auto tunnel = tunnelRequest(given);
        if (auto* refused = std::get_if<Reason>(&tunnel)) {
            return std::move(*refused);
        }
        request.tunnel = std::get<TunnelOptions>(std::get<ModeRequest>(std::move(tunnel)));
    }
    return request;
}

ValueOrReason<ModeRequest> scanRequest(RunMode mode, const std::vector<Given>& given) {
    const auto interval = probeInterval(given);
    if (const auto* reason = std::get_if<Reason>(&interval)) {
        return *reason;
    }
    ScanRequest scan;
    scan.json = valueOf(given, Option::json).has_value();
    scan.probe = mode == RunMode::probedScan || mode == RunMode::probedWatch;
    if (scan.probe) {
        auto targets = checkedTargets(given);
        if (const auto* reason = std::get_if<Reason>(&targets)) {
            return *reason;
        }
        scan.probeTargets = std::move(std::get<std::vector<ProbeTarget>>(targets));
    }
    if (mode == RunMode::scan || mode == RunMode::probedScan) {
        return scan;
    }
    return WatchRequest{std::move(scan), std::get<std::chrono::seconds>(interval)};
}

ValueOrReason<ModeRequest> tunnelRequest(const std::vector<Given>& given) {
    TunnelOptions options;
    for (const Given& one : given) {
        if (auto refused = applyTunnelOption(options, one.option, one.value)) {
            return *refused;
        }
    }
    if (auto missing = missingTunnelOption(options)) {
        return *missing;
    }
    return options;
}

ValueOrReason<ModeRequest> modeRequest(const ChosenMode& chosen, const std::vector<Given>& given) {
    switch (chosen.mode) {
    case RunMode::window:
    case RunMode::menuBar:
        return windowRequest(chosen, given);
    case RunMode::scan:
    case RunMode::probedScan:
    case RunMode::watch:
    case RunMode::probedWatch:
        return scanRequest(chosen.mode, given);
    case RunMode::tunnel:
        return tunnelRequest(given);
    case RunMode::help:
        return HelpRequest{};
    case RunMode::version:
        break;
    }
    return VersionRequest{};
}

} // namespace

ValueOrReason<CommandLine> readCommandLine(const std::vector<std::string>& arguments,
                                           const char* collectorVariable) {
    const ChosenMode chosen = chosenMode(arguments);
    const auto given = givenOptions(arguments, chosen);
    if (const auto* refused = std::get_if<Reason>(&given)) {
        return *refused;
    }
    const auto& options = std::get<std::vector<Given>>(given);
    auto collector = chosenCollector(options, collectorVariable);
    if (auto* refused = std::get_if<Reason>(&collector)) {
        return std::move(*refused);
    }
    auto mode = modeRequest(chosen, options);
    if (auto* refused = std::get_if<Reason>(&mode)) {
        return std::move(*refused);
    }
    return CommandLine{std::move(std::get<ModeRequest>(mode)),
                       std::move(std::get<std::shared_ptr<const FactCollector>>(collector))};
}

int refusedCommandLine(const Reason& reason, std::FILE* err) {
    ReportWriter(err).write("corridex: " + reason.message + "\n");
    return 2;
}

} // namespace corridex
