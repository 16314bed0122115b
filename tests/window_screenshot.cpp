// Renders the real window, fed the recorded output of a Mac with a VPN tunnel,
// under the offscreen platform and saves it as PNGs: the window as it opens
// (docs/window.png) and its path-quality view after a probe that answers from
// recorded results, so that the picture is the same on every run
// (docs/path-quality.png).
#include "main/corridex_app.h"
#include "tests/support/fixture_files.h"
#include "tests/support/recorded_probe.h"

#include <QApplication>
#include <QPixmap>
#include <QTest>

#include <cstdio>

using namespace corridex;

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
    return 0;
}
