#include "cli/tunnel_run.h"

#include "cli/report_writer.h"
#include "cli/stop_signals.h"
#include "cli/terminal_width.h"
#include "cli/tunnel_password.h"
#include "cli/tunnel_start.h"
#include "probe/uplink.h"
#include "report/tunnel_report.h"
#include "system/wait_for.h"
#include "tunnel/tunnel.h"

#include <unistd.h>

#include <cstdlib>
#include <thread>

namespace corridex {
namespace {

// The uplinks the scan finds, by name, when none is named; and the phone
// tethers its hardware ports name. Linux knows a tether by its driver (the
// tunnel reads it), so there a named uplink needs no scan; the Mac by its
// hardware port ("iPhone USB"), which only the scan reads.
void withScannedUplinks(TunnelSettings& settings, const HeadlessContext& context) {
#if defined(__linux__)
    const bool portsName = false;
#else
    const bool portsName = true;
#endif
    if (!settings.uplinks.empty() && !portsName) {
        return;
    }
    const NetworkFacts facts = context.source.scan().facts;
    if (settings.uplinks.empty()) {
        settings.uplinks = uplinkNamesOf(facts);
    }
    settings.phoneTethers = phoneTethersOf(facts);
}

// Writes the second's report: a JSON line, or the event lines and, on a
// terminal, the status line redrawn in place, cut to the terminal's width
// (read each time: it may be resized) and not drawn after the last events.
class TunnelOutput {
  public:
    TunnelOutput(bool json, std::FILE* out)
        : json_(json), fd_(::fileno(out)), terminal_(::isatty(fd_) == 1), writer_(out) {}

    bool report(const TunnelStats& stats, const std::vector<TunnelEvent>& events, bool last) {
        if (json_) {
            return writer_.write(tunnelJsonLine(stats, events, std::chrono::system_clock::now()));
        }
        std::string text = terminal_ ? "\r\033[K" : "";
        for (const TunnelEvent& event : events) {
            text += tunnelEventLine(event);
        }
        if (terminal_ && !last) {
            const std::string line = tunnelStatusLine(stats);
            const std::optional<std::size_t> columns = terminalColumns(fd_);
            text += columns ? fittedTo(line, *columns) : line;
        }
        return text.empty() || writer_.write(text);
    }
    [[nodiscard]] std::string errorMessage() const { return writer_.errorMessage(); }

  private:
    bool json_;
    int fd_;
    bool terminal_;
    ReportWriter writer_;
};

} // namespace

int runTunnel(const TunnelOptions& options, const HeadlessContext& context) {
    ReportWriter err(context.err);
    // Before any thread or child starts: the variable is taken out there.
    auto withPasswords = settingsWithPasswords(options);
    if (const auto* reason = std::get_if<Reason>(&withPasswords)) {
        err.write("corridex: " + reason->message + "\n");
        return 2;
    }
    TunnelSettings settings = std::move(std::get<TunnelSettings>(withPasswords));
    wipePasswords(std::get<TunnelSettings>(withPasswords)); // NOLINT(bugprone-use-after-move)
    withScannedUplinks(settings, context);
    auto opened = Tunnel::open(std::move(settings), systemCommandRunner());
    wipePasswords(settings); // NOLINT(bugprone-use-after-move)
    if (const auto* reason = std::get_if<Reason>(&opened)) {
        err.write("corridex: " + reason->message + "\n");
        return 2;
    }
    const std::unique_ptr<Tunnel> tunnel = std::move(std::get<std::unique_ptr<Tunnel>>(opened));

    Cancellation stop;
    const StopSignals signals(stop);
    std::thread serving([&] { tunnel->run(stop); });
    TunnelOutput output(options.json, context.out);
    bool written = true;
    while (!stop.cancelled() && written) {
        waitFor(-1, 0, SteadyClock::now() + std::chrono::seconds(1), &stop);
        // Stopped meanwhile: the last report, after the loop's end, says the
        // rest (its "stopped" with no status line after it).
        if (stop.cancelled()) {
            break;
        }
        written = output.report(tunnel->stats(), tunnel->takeEvents(), false);
    }
    stop.cancel();
    serving.join();
    written = output.report(tunnel->stats(), tunnel->takeEvents(), true) && written;
    if (!written) {
        err.write(output.errorMessage() + "\n");
        return 1;
    }
    return 0;
}

} // namespace corridex
