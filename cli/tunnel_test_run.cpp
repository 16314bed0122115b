#include "cli/tunnel_test_run.h"

#include "cli/report_writer.h"
#include "cli/stop_signals.h"
#include "cli/terminal_width.h"
#include "cli/tunnel_password.h"
#include "cli/tunnel_start.h"
#include "report/path_test_report.h"
#include "tunnel/path_test.h"

#include <unistd.h>

namespace corridex {

int runTunnelTest(const TunnelOptions& options, const HeadlessContext& context) {
    ReportWriter err(context.err);
    auto password = relayPasswordOf(options);
    if (const auto* reason = std::get_if<Reason>(&password)) {
        err.write("corridex: " + reason->message + "\n");
        return 2;
    }
    PathTestSettings settings;
    settings.relay = options.settings.relay;
    settings.relayCaFile = options.settings.relayCaFile;
    settings.login = {options.settings.login.user, std::move(std::get<std::string>(password))};
    wipeSecret(std::get<std::string>(password));
    settings.uplinks = options.settings.uplinks;
    if (settings.uplinks.empty()) {
        settings.uplinks = scannedUplinks(context);
    }
    settings.target = options.testTarget;

    const int errFd = ::fileno(context.err);
    const bool terminal = ::isatty(errFd) == 1;
    const auto progressed = [&](const PathTestProgress& progress) {
        const std::string line = pathTestProgressLine(progress);
        if (!terminal) {
            err.write(line + "\n");
            return;
        }
        const std::optional<std::size_t> columns = terminalColumns(errFd);
        err.write("\r\033[K" + (columns ? fittedTo(line, *columns) : line));
    };
    Cancellation stop;
    const StopSignals signals(stop);
    auto tested = runPathTest(settings, systemCommandRunner(), stop, progressed);
    wipeSecret(settings.login.password);
    if (terminal) {
        err.write("\r\033[K");
    }
    if (const auto* reason = std::get_if<Reason>(&tested)) {
        err.write("corridex: " + reason->message + "\n");
        return 2;
    }
    if (const int signal = StopSignals::received(); signal != 0) {
        err.write("corridex: the tunnel test was stopped; nothing more was sent\n");
        return 128 + signal;
    }
    const auto& result = std::get<PathTestResult>(tested);
    ReportWriter out(context.out);
    if (!out.write(options.json ? pathTestJson(result) : pathTestText(result))) {
        err.write(out.errorMessage() + "\n");
        return 1;
    }
    return 0;
}

} // namespace corridex
