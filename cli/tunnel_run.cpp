#include "cli/tunnel_run.h"

#include "cli/report_writer.h"
#include "cli/stop_signals.h"
#include "cli/terminal_width.h"
#include "cli/tunnel_password.h"
#include "probe/uplink.h"
#include "report/tunnel_report.h"
#include "system/core_dumps.h"
#include "system/wait_for.h"
#include "tunnel/tunnel.h"

#include <unistd.h>

#include <cstdlib>
#include <thread>

namespace corridex {
namespace {

// The uplinks the scan finds, by name.
std::vector<std::string> scannedUplinks(const HeadlessContext& context) {
    std::vector<std::string> names;
    for (const Uplink& uplink : uplinksOf(context.source.scan().facts)) {
        names.push_back(uplink.interface);
    }
    return names;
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
    // Before the password is read: no core file, no other process of the user
    // reading this one's memory; and the variable gone before any thread or
    // child starts.
    keepOutOfCoreDumps();
    auto withPasswords = settingsWithPasswords(options);
    if (const auto* reason = std::get_if<Reason>(&withPasswords)) {
        err.write("corridex: " + reason->message + "\n");
        return 2;
    }
    TunnelSettings settings = std::move(std::get<TunnelSettings>(withPasswords));
    wipePasswords(std::get<TunnelSettings>(withPasswords)); // NOLINT(bugprone-use-after-move)
    if (settings.uplinks.empty()) {
        settings.uplinks = scannedUplinks(context);
    }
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
