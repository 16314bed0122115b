// Process entry: the command line read once, then its mode run: the window
// or the menu bar here, the others by cli/.
#include "cli/command_line.h"
#include "cli/display_check.h"
#include "cli/headless_run.h"
#include "cli/report_writer.h"
#include "system/overloaded.h"
#include "system/standard_descriptors.h"

#if CORRIDEX_WITH_WINDOW
#include "main/window_main.h"
#endif

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <new>
#include <string>
#include <variant>
#include <vector>

namespace {

// Written output can still be lost when standard output is closed.
int closedStandardOutput(int status) {
    if (std::fclose(stdout) != 0 && status == 0 && errno != EBADF) {
        std::fputs(corridex::writeErrorMessage(errno).c_str(), stderr);
        return 1;
    }
    return status;
}

int run(int argc, char** argv) {
    const corridex::StandardDescriptors standard = corridex::occupyClosedStandardDescriptors();
    const auto read = corridex::readCommandLine(std::vector<std::string>(argv + 1, argv + argc),
                                                std::getenv("CORRIDEX_COLLECTOR"));
    if (const auto* refused = std::get_if<corridex::Reason>(&read)) {
        return closedStandardOutput(corridex::refusedCommandLine(*refused, stderr));
    }
    const auto& command = std::get<corridex::CommandLine>(read);
    corridex::HeadlessContext context;
    context.source.collector = command.collector;
    context.outputClosed = standard.outputClosed || standard.errorClosed;
    // The window and the menu bar here, every other mode in cli/.
    return closedStandardOutput(std::visit(
        corridex::Overloaded{
            [&]([[maybe_unused]] const corridex::WindowRequest& request) {
#if CORRIDEX_WITH_WINDOW
                if (corridex::hasDisplay()) {
                    return corridex::runWindow(argc, argv, command.collector, request);
                }
#endif
                return corridex::runWithoutDisplay(context);
            },
            [&](const auto& headless) { return corridex::runHeadless(headless, context); }},
        command.mode));
}

} // namespace

// Under a tight memory limit any allocation may fail, and a thread may not
// be had (std::system_error): the program then says so in one line, never
// aborts.
int main(int argc, char** argv) {
    try {
        return run(argc, argv);
    } catch (const std::bad_alloc&) {
        std::fputs("corridex: out of memory\n", stderr);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "corridex: %s\n", error.what());
    }
    return 1;
}
