// The program's entry without the window, for the command line's tests: the
// arguments read (with the Mac's collector, which the recorded output needs,
// unless --collector names another), then the mode run as main/ runs it;
// empty where the window or the menu bar would open.
#pragma once

#include "cli/command_line.h"
#include "cli/headless_run.h"
#include "system/overloaded.h"

#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace corridex::testing {

inline std::optional<int> runCommandLine(const std::vector<std::string>& arguments,
                                         HeadlessContext context) {
    const auto read = readCommandLine(arguments, "macos");
    if (const auto* refused = std::get_if<Reason>(&read)) {
        return refusedCommandLine(*refused, context.err);
    }
    const auto& command = std::get<CommandLine>(read);
    context.source.collector = command.collector;
    return std::visit(
        Overloaded{[](const WindowRequest&) -> std::optional<int> { return std::nullopt; },
                   [&](const auto& headless) -> std::optional<int> {
                       return runHeadless(headless, context);
                   }},
        command.mode);
}

// What the window or the menu bar would be opened with; empty for a refusal
// or another mode.
inline std::optional<WindowRequest> windowAsked(const std::vector<std::string>& arguments) {
    const auto read = readCommandLine(arguments, "macos");
    const auto* command = std::get_if<CommandLine>(&read);
    const auto* window = command != nullptr ? std::get_if<WindowRequest>(&command->mode) : nullptr;
    return window != nullptr ? std::optional<WindowRequest>(*window) : std::nullopt;
}

} // namespace corridex::testing
