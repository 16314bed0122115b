// Process entry: the headless options, or the application and its window.
#include "cli/display_check.h"
#include "cli/headless_run.h"
#include "cli/report_writer.h"
#include "system/standard_descriptors.h"

#if CORRIDEX_WITH_WINDOW
#include "main/window_main.h"
#endif

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <system_error>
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
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    corridex::HeadlessContext context;
    context.outputClosed = standard.outputClosed || standard.errorClosed;
    context.defaultCollector = [] {
        return corridex::defaultCollector(std::getenv("CORRIDEX_COLLECTOR"));
    };
    context.openWindow = [&](corridex::WindowRequest request) {
#if CORRIDEX_WITH_WINDOW
        if (corridex::hasDisplay()) {
            return corridex::runWindow(argc, argv, std::move(request));
        }
#endif
        corridex::HeadlessContext headless = context;
        headless.source.collector = std::move(request.collector);
        return corridex::runWithoutDisplay(headless);
    };
    if (const auto handled = corridex::runCommandLine(arguments, context)) {
        return closedStandardOutput(*handled);
    }
    return 0;
}

} // namespace

// Under a tight memory limit any allocation may fail, and a thread may not
// be had: the program then says so in one line, never aborts.
int main(int argc, char** argv) {
    try {
        return run(argc, argv);
    } catch (const std::bad_alloc&) {
        std::fputs("corridex: out of memory\n", stderr);
    } catch (const std::system_error& error) {
        std::fprintf(stderr, "corridex: %s\n", error.what());
    }
    return 1;
}
