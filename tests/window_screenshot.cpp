// Renders the real window, fed the recorded output of a Mac with a VPN tunnel,
// under the offscreen platform and saves it as PNGs: the window as it opens
// (docs/window.png) and its path-quality view after a probe that answers from
// recorded results, so that the picture is the same on every run
// (docs/path-quality.png), then the window with that view at 820×760,
// 560×520 and 1920×1080 (docs/window-WxH.png); given a third name, the
// tunnel section after a minute of readings of two uplinks (docs/tunnel.png).
#include "main/corridex_app.h"
#include "tests/support/fixture_files.h"
#include "tests/support/recorded_probe.h"
#include "tests/support/tunnel_readings.h"

#include <QApplication>
#include <QFileInfo>
#include <QPixmap>
#include <QScrollArea>
#include <QTest>

#include <cstdio>

using namespace corridex;

int main(int argc, char** argv) {
    if (argc != 3 && argc != 4) {
        std::fputs("usage: window_screenshot WINDOW.png PATH-QUALITY.png [TUNNEL.png]\n", stderr);
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    testing::FakeRunner fake(testing::ToolOutputs::fromFixtures("vpn-wireguard-utun"));
    ScanSource source(fake.runner());
    CorridexApp app(
        source, [] { return RouteMonitorOpening{}; }, testing::recordedProbe);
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
    // The window with its path view in sight at the default, the smallest
    // and a wide size: docs/window-WxH.png beside the first picture.
    auto* scroll = qobject_cast<QScrollArea*>(app.window()->centralWidget());
    const QString folder = QFileInfo(QString::fromLocal8Bit(argv[1])).path();
    for (const QSize size : {QSize(820, 760), QSize(560, 520), QSize(1920, 1080)}) {
        app.window()->resize(size);
        for (int pass = 0; pass < 3; ++pass) {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
        }
        scroll->ensureWidgetVisible(app.pathQuality(), 0, 24);
        QCoreApplication::processEvents();
        const QString name =
            QString("%1/window-%2x%3.png").arg(folder).arg(size.width()).arg(size.height());
        if (!app.window()->grab().save(name)) {
            std::fprintf(stderr, "window_screenshot: cannot write %s\n", qPrintable(name));
            return 1;
        }
    }
    if (argc == 4) {
        app.window()->resize(820, 760);
        app.tunnelSection()->setUseAllPaths(true);
        const auto start = TunnelRates::Clock::now() - std::chrono::seconds(90);
        int second = 0;
        for (const testing::TunnelReading& reading : testing::twoUplinkReadings(90, true)) {
            app.status().tunnel().record(reading.stats, reading.events,
                                         start + std::chrono::seconds(second++));
        }
        for (int pass = 0; pass < 3; ++pass) {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
        }
        if (!app.tunnelSection()->grab().save(QString::fromLocal8Bit(argv[3]))) {
            std::fprintf(stderr, "window_screenshot: cannot write %s\n", argv[3]);
            return 1;
        }
    }
    return 0;
}
