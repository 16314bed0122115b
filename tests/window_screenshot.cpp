// Renders the real window, fed the recorded output of a Mac with a VPN tunnel,
// under the offscreen platform and saves it as PNGs: the window as it opens
// (docs/window.png) and its path-quality view after a probe that answers from
// recorded results, so that the picture is the same on every run
// (docs/path-quality.png).
#include "main/corridex_app.h"
#include "tests/support/fixture_files.h"

#include <QApplication>
#include <QPixmap>
#include <QTest>

#include <cstdio>

namespace {

using namespace corridex;

// A probe as it came out on a Mac with Wi-Fi, a USB Ethernet adapter and a
// WireGuard tunnel: the Wi-Fi steady, the adapter losing some, the tunnel
// slower. Nothing is sent; the target is a documentation address (RFC 5737).
ProbeReport recordedProbe(const std::vector<Uplink>& uplinks, const Cancellation& /*cancel*/,
                          ProbeProgress& /*progress*/) {
    const std::vector<std::vector<std::optional<double>>> trips = {
        {23.8, 24.6, 22.9, 25.4, 24.1, 23.5, 26.0, 24.4, 23.9, 24.8},
        {31.2, std::nullopt, 30.4, 33.9, 29.8, std::nullopt, 31.7, 30.9, std::nullopt, 32.3},
        {58.4, 61.2, 57.9, 63.5, 59.1, 60.4, 58.8, 66.2, 59.6, 60.0},
    };
    ProbeReport report;
    for (std::size_t i = 0; i < uplinks.size() && i < trips.size(); ++i) {
        std::vector<ProbeAttempt> attempts;
        for (const auto& trip : trips[i]) {
            attempts.push_back({trip});
        }
        report.paths.push_back(
            summarize(uplinks[i], "192.0.2.10:443", std::move(attempts), "Connection timed out"));
        if (report.paths.back().usable) {
            report.usable.emplace_back(uplinks[i].interface, *report.paths.back().medianMs);
        }
    }
    return report;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fputs("usage: window_screenshot WINDOW.png PATH-QUALITY.png\n", stderr);
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    testing::FakeRunner fake(testing::ToolOutputs::fromFixtures("vpn-wireguard-utun"));
    ScanSource source(fake.runner());
    CorridexApp app(
        source, [] { return RouteMonitorOpening{}; }, recordedProbe);
    app.applicationDidFinishLaunching();
    if (!QTest::qWaitForWindowExposed(app.window()) || !QTest::qWaitFor([&] {
            return fake.calls().size() == 5 && !app.scheduler().running() &&
                   !app.pageUpdatePending();
        })) {
        std::fputs("window_screenshot: the window was not shown\n", stderr);
        return 1;
    }
    QCoreApplication::processEvents();
    if (!app.window()->grab().save(QString::fromLocal8Bit(argv[1]))) {
        std::fprintf(stderr, "window_screenshot: cannot write %s\n", argv[1]);
        return 1;
    }
    app.probePaths();
    if (!QTest::qWaitFor([&] { return !app.probing(); })) {
        std::fputs("window_screenshot: the probe did not end\n", stderr);
        return 1;
    }
    QCoreApplication::processEvents();
    QWidget* section = app.pathQuality()->parentWidget();
    if (!section->grab().save(QString::fromLocal8Bit(argv[2]))) {
        std::fprintf(stderr, "window_screenshot: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
