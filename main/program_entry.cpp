#include "main/program_entry.h"

#include "cli/display_check.h"
#include "cli/report_writer.h"
#include "system/overloaded.h"
#include "system/standard_descriptors.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <new>
#include <string>
#include <variant>
#include <vector>

namespace corridex {
namespace {

// Written output can still be lost when standard output is closed.
int closedStandardOutput(int status) {
    if (std::fclose(stdout) != 0 && status == 0 && errno != EBADF) {
        std::fputs(writeErrorMessage(errno).c_str(), stderr);
        return 1;
    }
    return status;
}

int run(int argc, char** argv, const ModeStarts& starts) {
    const StandardDescriptors standard = occupyClosedStandardDescriptors();
    const auto read = readCommandLine(std::vector<std::string>(argv + 1, argv + argc),
                                      std::getenv("CORRIDEX_COLLECTOR"));
    if (const auto* refused = std::get_if<Reason>(&read)) {
        return closedStandardOutput(refusedCommandLine(*refused, stderr));
    }
    const auto& command = std::get<CommandLine>(read);
    HeadlessContext context;
    context.source.collector = command.collector;
    context.outputClosed = standard.outputClosed || standard.errorClosed;
    return closedStandardOutput(
        std::visit(Overloaded{[&](const WindowRequest& request) {
                                  if (starts.window != nullptr && hasDisplay()) {
                                      return starts.window(argc, argv, command, request);
                                  }
                                  return runWithoutDisplay(context);
                              },
                              [&](const TunnelOptions& options) {
                                  return starts.tunnel(argv, options, context);
                              },
                              [&](const auto& headless) { return runHeadless(headless, context); }},
                   command.mode));
}

} // namespace

// Under a tight memory limit any allocation may fail, and a thread may not
// be had (std::system_error): the program then says so in one line.
int runProgram(int argc, char** argv, const ModeStarts& starts) {
    try {
        return run(argc, argv, starts);
    } catch (const std::bad_alloc&) {
        std::fputs("corridex: out of memory\n", stderr);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "corridex: %s\n", error.what());
    }
    return 1;
}

} // namespace corridex
